// Reading a long flat list of number tuples on several threads.
#include "parser/number_tuple_reading.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "parser/parse_error.h"
#include "util/worker_threads.h"

namespace {

// The rest of the text must hold at least this much for the threads to be worth waking.
constexpr std::size_t MinAheadBytes = std::size_t(256) << 10;
// Each thread reads stretches of at least this much, about two of each window.
constexpr std::size_t MinStretchBytes = std::size_t(64) << 10;
constexpr std::size_t StretchesPerThread = 2;

// One stretch of the list, read on its own from a place right after a comma.
struct Stretch {
    const char* start = nullptr;
    // The place where the next stretch starts; reading stops there.
    const char* stop = nullptr;
    NumberTupleList list;
    // After the last comma read: where the reading of this stretch ended.
    const char* end = nullptr;
    // Whether it ended exactly at stop, after a comma, as the next stretch starts.
    bool reachedStop = false;
};

bool isPlainSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first place at or after p, before limit, right after a comma that only plain space
// separates from a '(': where an element of the list may start. limit when there is none.
// Whether it really is one (and not a place inside a comment, say) shows when the stretch
// before it ends there.
const char* placeAfterComma(const char* p, const char* limit) {
    while (p < limit) {
        const auto* comma = static_cast<const char*>(std::memchr(p, ',', limit - p));
        if (comma == nullptr) {
            return limit;
        }
        const char* q = comma + 1;
        while (q < limit && isPlainSpace(*q)) {
            ++q;
        }
        if (q < limit && *q == '(') {
            return comma + 1;
        }
        p = comma + 1;
    }
    return limit;
}

// Reads the elements of one stretch, each followed by a comma, until the place after a comma
// reaches the stretch's stop; an element of another form, the end of the list or an error
// ends it earlier, with only the elements before kept.
void readStretch(const MemoryInput& text, Stretch& s) {
    MemoryInput in(text.start(), text.limit());
    in.moveTo(s.start);
    s.end = s.start;
    std::size_t keptNumbers = 0, keptEnds = 0;
    try {
        while (in.cursor() < s.stop) {
            if (!lexer::skipSpace(in) || in.peek() != '(' || !readNumberTuple(in, s.list)) {
                break;
            }
            lexer::skipSpace(in);
            if (in.get() != ',') {
                break;
            }
            s.end = in.cursor();
            keptNumbers = s.list.numbers.size();
            keptEnds = s.list.ends.size();
        }
    } catch (const ParseError&) {
        // Left to the ordinary reading, which meets it in its own order.
    }
    s.list.numbers.resize(keptNumbers);
    s.list.ends.resize(keptEnds);
    s.reachedStop = s.end == s.stop;
}

}  // namespace

void readNumberTuplesAhead(MemoryInput& in, NumberTupleList& list) {
    const std::size_t threads = workerThreadCount();
    if (threads < 2) {
        return;
    }
    // Windows of the text four times as long each time, so that little is read beyond the end of
    // the list, which is not known before it is met.
    for (std::size_t window = 2 * MinAheadBytes;; window *= 4) {
        const char* const from = in.cursor();
        const auto rest = static_cast<std::size_t>(in.limit() - from);
        if (rest < MinAheadBytes) {
            return;
        }
        const std::size_t bytes = std::min(rest, window);
        const std::size_t count = std::max<std::size_t>(
            1, std::min(StretchesPerThread * threads, bytes / MinStretchBytes));
        std::vector<Stretch> stretches;
        stretches.reserve(count);
        const char* start = from;
        for (std::size_t k = 1; k <= count && start < in.limit(); ++k) {
            Stretch s;
            s.start = start;
            s.stop = placeAfterComma(std::max(start + 1, from + k * (bytes / count)), in.limit());
            start = s.stop;
            stretches.push_back(std::move(s));
        }
        std::atomic<std::size_t> next{0};
        const auto job = [&] {
            for (std::size_t k; (k = next.fetch_add(1)) < stretches.size();) {
                readStretch(in, stretches[k]);
            }
        };
        if (!runOnParkedThreads(std::min(threads, stretches.size()), job)) {
            return;
        }
        // The stretches count from the first on for as long as each ended where the next
        // starts: that one then starts right after a comma of the list, as it was read.
        for (Stretch& s : stretches) {
            const std::size_t base = list.numbers.size();
            if (base + s.list.numbers.size() > std::numeric_limits<std::uint32_t>::max()) {
                return;
            }
            list.numbers.insert(list.numbers.end(), s.list.numbers.begin(), s.list.numbers.end());
            for (const std::uint32_t e : s.list.ends) {
                list.ends.push_back(static_cast<std::uint32_t>(base + e));
            }
            in.moveTo(s.end);
            if (!s.reachedStop) {
                return;
            }
        }
    }
}
