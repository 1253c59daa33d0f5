// Reading and handling the directives of a scene text in pieces on several threads.
#include "parser/parallel_directives.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "parser/char_input.h"
#include "parser/lexer.h"
#include "parser/scene_loader.h"
#include "parser/value_reader.h"
#include "util/worker_threads.h"

namespace {

// A text shorter than two pieces is read on one thread.
constexpr std::size_t MinPieceBytes = 32 << 10;
// Pieces are at most this long, so that the values held at once stay a few pieces' worth.
constexpr std::size_t MaxPieceBytes = 1 << 20;
// Each thread reads about this many pieces, so that an uneven piece is made up for.
constexpr std::size_t PiecesPerThread = 2;

using Values = std::vector<std::unique_ptr<Obj>>;

bool isWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The first line start at or after p whose first character may begin a directive, or limit.
// Where no directive starts in the rest of a long text (the lines of one large mesh), this
// scans all of it, sixteen characters at a time where SSE2 is there.
const char* lineStartFrom(const char* p, const char* limit, const char* text) {
    // The text's first character follows no newline; from here p - 1 is in the text.
    if (p == text && p < limit) {
        ++p;
    }
#ifdef __SSE2__
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i beforeA = _mm_set1_epi8('a' - 1);
    const __m128i afterZ = _mm_set1_epi8('z' + 1);
    const __m128i underscore = _mm_set1_epi8('_');
    for (; limit - p >= 16; p += 16) {
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A letter of either case is a lower-case letter with the case bit set; bytes above
        // 127 compare as negative and are none.
        const __m128i folded = _mm_or_si128(here, caseBit);
        const __m128i letter =
            _mm_and_si128(_mm_cmpgt_epi8(folded, beforeA), _mm_cmplt_epi8(folded, afterZ));
        const __m128i wordStart = _mm_or_si128(letter, _mm_cmpeq_epi8(here, underscore));
        const int found =
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(before, newline), wordStart));
        if (found != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(found));
        }
    }
#endif
    for (; p < limit; ++p) {
        if (p[-1] == '\n' && isWordStart(*p)) {
            return p;
        }
    }
    return limit;
}

// Whether the directive builds only primitives under transforms: no mesh, which would take
// its faces from the scene's arena, and nothing that changes what later directives see. A
// value that is malformed counts as one, since building it only raises its error.
bool buildsPrimitivesOnly(const Obj* value, bool topLevel) {
    for (;;) {
        std::string keyword;
        const Obj* body = nullptr;
        if (const auto* named = dynamic_cast<const NamedObj*>(value)) {
            keyword = named->nameText();
            body = named->childValue();
        } else if (const auto* id = dynamic_cast<const IdObj*>(value)) {
            keyword = id->asId();
        } else {
            return !topLevel;
        }
        if (keyword == "sphere" || keyword == "box" || keyword == "cylinder" || keyword == "cone" ||
            keyword == "square") {
            return true;
        }
        if (keyword != "translate" && keyword != "rotate" && keyword != "scale" &&
            keyword != "transform") {
            // Meshes, and at the top level lights, materials and the camera.
            return !topLevel && keyword != "trimesh" && keyword != "polymesh";
        }
        const auto* tuple = dynamic_cast<const TupleObj*>(body);
        if (tuple == nullptr || tuple->asTuple().empty()) {
            return true;
        }
        // The element a transform places is its last one whenever its tuple is well formed.
        value = tuple->asTuple().back().get();
        topLevel = false;
    }
}

// The values of one piece (those that start before stop, read from start on) and, once a run
// of them is built on its own, what that made.
struct Piece {
    const char* start = nullptr;
    const char* stop = nullptr;
    // Where reading ended: the first value at or after stop, or the end of the text; unset
    // when an error ended it.
    const char* end = nullptr;
    // Whether a value begins at start without any space skipped (where the piece before it
    // ended at a value), and whether one begins at end.
    bool valueAtStart = false;
    bool endsAtValue = false;
    Values values;
    // Whether each value builds primitives only.
    std::vector<char> primitivesOnly;
    // What ended the reading after values, if anything did.
    std::exception_ptr error;

    // Values [first, last) are built under root into objects; error is what stopped that.
    std::size_t first = 0;
    std::size_t last = 0;
    Transform root;
    ObjectSink objects;
    std::exception_ptr buildError;
    std::atomic<bool> claimed{false};
};

// Reads the piece's values exactly as the one-thread loop reads them from start.
void readPiece(std::string_view text, Piece& piece) {
    piece.values.clear();
    piece.primitivesOnly.clear();
    piece.error = nullptr;
    piece.end = nullptr;
    piece.endsAtValue = false;
    MemoryInput in(text.data(), text.data() + text.size());
    in.moveTo(piece.start);
    ValueReader<MemoryInput> reader(in);
    try {
        for (bool skip = !piece.valueAtStart;; skip = true) {
            if (skip && !lexer::skipSpace(in)) {
                piece.end = in.limit();
                break;
            }
            // A value is next (even at the end of the text, after a lone '/'); the last piece
            // reads it wherever it is.
            if (piece.stop < in.limit() && in.cursor() >= piece.stop) {
                piece.end = in.cursor();
                piece.endsAtValue = true;
                break;
            }
            piece.values.push_back(reader.dispatch());
        }
    } catch (...) {
        piece.error = std::current_exception();
    }
    for (const auto& value : piece.values) {
        piece.primitivesOnly.push_back(buildsPrimitivesOnly(value.get(), true) ? 1 : 0);
    }
}

// One window of the text: its pieces, read and built by a team of threads.
class Window {
public:
    Window(std::string_view source, Scene* target, MaterialTable& materials,
           const ReadingCuts& sizes)
        : text(source), scene(target), namedMaterials(materials), cuts(sizes) {}

    // Cuts [from, the end of the text) into up to count pieces, the last of which ends the
    // window; returns where the window's reading ends once run has been.
    void cut(const char* from, bool valueAtFrom, std::size_t count) {
        const char* const begin = text.data();
        const char* const limit = begin + text.size();
        const std::size_t rest = static_cast<std::size_t>(limit - from);
        const std::size_t pieceBytes =
            cuts.pieceBytes != 0
                ? cuts.pieceBytes
                : std::clamp<std::size_t>(rest / count, MinPieceBytes, MaxPieceBytes);
        const char* start = from;
        while (pieces.size() < count && start < limit) {
            auto piece = std::make_unique<Piece>();
            piece->start = start;
            piece->valueAtStart = pieces.empty() && valueAtFrom;
            const std::size_t k = pieces.size() + 1;
            const bool toEnd =
                k == count ? rest <= count * pieceBytes : rest < (k + 1) * pieceBytes;
            piece->stop =
                toEnd ? limit : lineStartFrom(std::max(start, from + k * pieceBytes), limit, begin);
            start = piece->stop;
            pieces.push_back(std::move(piece));
        }
        cutCount = pieces.size();
    }

    /// Whether a value begins where run said the window's reading ended.
    bool nextIsValue() const { return endsAtValue; }

    // Reads, handles and builds every value of the window, as the one-thread loop would.
    // Returns where its reading ended.
    const char* run(int threads) {
        auto work = [this] { take(); };
        // An error of the directives handled before the run comes out of here.
        runOnThreads(std::min<std::size_t>(static_cast<std::size_t>(threads), pieces.size()), work);
        // What the pieces built, in order, then the directives after them. The pieces keep
        // their build errors so that the first in file order is the one reported.
        Transform* root = scene->getTransformRoot();
        for (auto& piece : pieces) {
            if (piece->buildError) {
                std::rethrow_exception(piece->buildError);
            }
            for (auto& child : piece->root.children) {
                child->parent = root;
                root->children.push_back(std::move(child));
            }
            piece->root.children.clear();
            for (auto& object : piece->objects) {
                // Primitives placed at the top level hang from the piece's own root.
                if (object->transform == &piece->root) {
                    object->setTransform(root);
                }
                scene->objects.push_back(std::move(object));
            }
            piece->objects.clear();
        }
        for (std::size_t k = restPiece; k < pieces.size(); ++k) {
            Piece& piece = *pieces[k];
            for (std::size_t i = k == restPiece ? restIndex : 0; i < piece.values.size(); ++i) {
                handleDirective(piece.values[i].get(), scene, namedMaterials);
                piece.values[i].reset();
            }
        }
        // Only the last piece can have ended in an error (the ones after it were dropped).
        if (pieces.back()->error) {
            std::rethrow_exception(pieces.back()->error);
        }
        endsAtValue = pieces.back()->endsAtValue;
        return pieces.back()->end;
    }

private:
    // One thread's part: reading pieces, then building runs, its own pieces first, so that
    // the values it frees are mostly its own.
    void take() {
        std::vector<std::size_t> mine;
        // Until every piece is read, the list of pieces is not looked at (the last reader may
        // shorten it): only its length as cut.
        for (std::size_t k; (k = nextRead.fetch_add(1)) < cutCount;) {
            readPiece(text, *pieces[k]);
            mine.push_back(k);
            if (readsDone.fetch_add(1) + 1 == cutCount) {
                // The others wait for this whether or not it succeeds; its exception leaves
                // through the runner.
                try {
                    organize();
                } catch (...) {
                    release(false);
                    throw;
                }
                release(true);
            }
        }
        {
            std::unique_lock<std::mutex> hold(lock);
            ready.wait(hold, [this] { return organized; });
        }
        if (organizeFailed) {
            return;
        }
        for (std::size_t k : mine) {
            if (k < pieces.size()) {
                build(*pieces[k]);
            }
        }
        for (auto& piece : pieces) {
            build(*piece);
        }
    }

    // Lets the threads waiting for organize go on, to build or, when it failed, to stop.
    void release(bool succeeded) {
        std::lock_guard<std::mutex> hold(lock);
        organized = true;
        organizeFailed = !succeeded;
        ready.notify_all();
    }

    // Builds the piece's share of the run unless another thread has taken it.
    void build(Piece& piece) {
        if (piece.first >= piece.last || piece.claimed.exchange(true)) {
            return;
        }
        try {
            for (std::size_t i = piece.first; i < piece.last; ++i) {
                handleDirective(piece.values[i].get(), scene, namedMaterials, &piece.root,
                                &piece.objects);
                piece.values[i].reset();
            }
        } catch (...) {
            piece.buildError = std::current_exception();
        }
    }

    // Once every piece is read, on the thread that read the last: checks that each piece
    // starts where the one before it ended (reading it again from there otherwise), handles
    // the directives before the first long run of primitives, and gives each piece its share
    // of that run. The rest is handled after the run has been built.
    void organize() {
        for (std::size_t k = 1; k < pieces.size(); ++k) {
            if (pieces[k - 1]->error) {
                pieces.resize(k);
                break;
            }
            if (pieces[k - 1]->end != pieces[k]->start || !pieces[k - 1]->endsAtValue) {
                pieces[k]->start = pieces[k - 1]->end;
                pieces[k]->valueAtStart = pieces[k - 1]->endsAtValue;
                readPiece(text, *pieces[k]);
            }
        }
        // The run: from after the last other directive before it, up to the next other
        // directive or the end of the window.
        std::size_t runPiece = 0, runIndex = 0, length = 0;
        bool found = false;
        restPiece = pieces.size();
        restIndex = 0;
        for (std::size_t k = 0; k < pieces.size() && restPiece == pieces.size(); ++k) {
            const Piece& piece = *pieces[k];
            for (std::size_t i = 0; i < piece.values.size(); ++i) {
                if (piece.primitivesOnly[i]) {
                    ++length;
                    continue;
                }
                if (length >= cuts.minRun) {
                    found = true;
                    restPiece = k;
                    restIndex = i;
                    break;
                }
                length = 0;
                runPiece = k;
                runIndex = i + 1;
            }
        }
        found = found || length >= cuts.minRun;
        if (!found) {
            // Everything is handled in order afterwards.
            restPiece = 0;
            restIndex = 0;
            return;
        }
        for (std::size_t k = 0; k <= runPiece && k < pieces.size(); ++k) {
            Piece& piece = *pieces[k];
            const std::size_t stop = k == runPiece ? runIndex : piece.values.size();
            for (std::size_t i = 0; i < stop; ++i) {
                handleDirective(piece.values[i].get(), scene, namedMaterials);
                piece.values[i].reset();
            }
        }
        for (std::size_t k = runPiece; k < pieces.size() && k <= restPiece; ++k) {
            Piece& piece = *pieces[k];
            piece.first = k == runPiece ? runIndex : 0;
            piece.last = k == restPiece ? restIndex : piece.values.size();
        }
    }

    std::string_view text;
    Scene* scene;
    MaterialTable& namedMaterials;
    std::vector<std::unique_ptr<Piece>> pieces;
    std::size_t cutCount = 0;
    const ReadingCuts& cuts;
    std::atomic<std::size_t> nextRead{0};
    std::atomic<std::size_t> readsDone{0};
    std::mutex lock;
    std::condition_variable ready;
    // Guarded by lock.
    bool organized = false;
    bool organizeFailed = false;
    // Where the directives handled after the run begin.
    std::size_t restPiece = 0;
    std::size_t restIndex = 0;
    bool endsAtValue = false;
};

}  // namespace

void readDirectives(std::string_view text, std::size_t from, Scene* scene,
                    MaterialTable& namedMaterials, int threads, const ReadingCuts& cuts) {
    const char* const begin = text.data();
    const char* const limit = begin + text.size();
    const char* at = begin + from;
    // Whether a value begins at at with nothing to skip before it.
    bool valueNext = false;
    const std::size_t smallest = cuts.pieceBytes != 0 ? cuts.pieceBytes : MinPieceBytes;
    while (threads >= 2 && static_cast<std::size_t>(limit - at) >= 2 * smallest) {
        Window window(text, scene, namedMaterials, cuts);
        window.cut(at, valueNext, PiecesPerThread * static_cast<std::size_t>(threads));
        at = window.run(threads);
        valueNext = window.nextIsValue();
    }
    // A short text, or the rest of one, on this thread.
    MemoryInput in(begin, limit);
    in.moveTo(at);
    ValueReader<MemoryInput> reader(in);
    if (valueNext) {
        const std::unique_ptr<Obj> value = reader.dispatch();
        handleDirective(value.get(), scene, namedMaterials);
    }
    while (std::unique_ptr<Obj> value = reader.value()) {
        handleDirective(value.get(), scene, namedMaterials);
    }
}
