// Batch mode of the program.
#include "app/batch_mode.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "app/command_line.h"
#include "app/interrupts.h"
#include "app/path_hint.h"
#include "app/progress_bar.h"
#include "engine/parallel_render.h"
#include "engine/ray_tracer.h"
#include "image/bmp_writer.h"
#include "settings/trace_controls.h"
#include "util/large_blocks.h"
#include "util/worker_threads.h"

namespace {

// The file's rows of the last render, kept to the end of the process (still reachable for
// leak checkers).
unsigned char* volatile rowsKeptToTheEnd = nullptr;

void report(MessageFunction showMessage, MessageKind kind, const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    if (showMessage) {
        showMessage(kind, text.c_str());
    }
}

// The usage text, then on standard error only a hint when an absolute path was taken for an
// option, which the usage text alone does not explain.
[[noreturn]] void usage(MessageFunction showMessage, int argc, char** argv) {
    char text[1024];
    std::snprintf(text, sizeof text, "usage: %s [-r <#> -w <#> -t] [input.ray output.bmp]\n",
                  programName);
    std::fputs(text, stderr);
    std::fputs(absolutePathHint(programName, argc, argv, lastOptionIndex).c_str(), stderr);
    std::fflush(stderr);
    if (showMessage) {
        showMessage(MessageKind::Alert, text);
    }
    std::exit(1);
}

// atoi's reading of a number (leading blanks, sign, digits, anything after ignored), refusing
// values that do not fit an int instead of converting them with undefined behaviour.
bool parseInt(const char* text, int& out) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

[[noreturn]] void refuse(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", programName, text.c_str());
    std::fflush(stderr);
    std::exit(1);
}

// Reads an option's integer value; a missing value leaves the setting unchanged.
void readIntOption(char letter, int& setting) {
    if (optionValue == nullptr) {
        return;
    }
    if (!parseInt(optionValue, setting)) {
        refuse(std::string("the value of -") + letter + " is out of range: " + optionValue);
    }
}

}  // namespace

int runBatch(int argc, char** argv, MessageFunction showMessage) {
    std::string threadError;
    const int threads = renderThreadCount(&threadError);
    if (threads == 0) {
        refuse(threadError);
    }
    // Reading and preparing the scene take as many threads as the render.
    setWorkerThreadCount(static_cast<size_t>(threads));
    int c;
    while ((c = nextOption(argc, argv, "tr:w:h:aj")) != -1) {
        switch (c) {
            case 't':
                showTiming = true;
                break;
            case 'a':
                batchAntialias = true;
                break;
            case 'j':
                batchJitter = true;
                break;
            case 'r':
                readIntOption('r', batchDepth);
                break;
            case 'w':
                readIntOption('w', imageWidth);
                break;
            case 'h':
                // Accepted for compatibility; the height always follows the aspect ratio.
                readIntOption('h', imageHeight);
                break;
            default:
                usage(showMessage, argc, argv);
        }
    }
    const int k = lastOptionIndex;
    if (k >= argc - 1) {
        std::fputs("no input and/or output name.\n", stderr);
        usage(showMessage, argc, argv);
    }
    const char* inputName = argv[k];
    const char* outputName = argv[k + 1];

    if (imageWidth < 1) {
        refuse("the image width must be at least 1 (-w " + std::to_string(imageWidth) + ")");
    }
    if (batchDepth > MaxBatchDepth) {
        refuse("the recursion depth may be at most " + std::to_string(MaxBatchDepth) + " (-r " +
               std::to_string(batchDepth) + ")");
    }

    BatchInterrupts::watch(programName, outputName);
    theEngine = new RayTracer();
    theEngine->loadScene(inputName);
    if (!theEngine->hasLoadedScene()) {
        return 1;
    }
    imageHeight = imageHeightFor(imageWidth, theEngine->aspectRatio());
    if (imageHeight < 0) {
        refuse("the camera's aspect ratio gives no usable image height");
    }
    // The options and batch mode's fallbacks, for every row alike.
    const RenderSettings settings = RenderSettings::batch(batchDepth, batchAntialias, batchJitter);
    if (!theEngine->prepareRender(imageWidth, imageHeight, settings.antialias)) {
        refuse("cannot allocate an image of " + std::to_string(imageWidth) + " x " +
               std::to_string(imageHeight) + " pixels");
    }

    const std::clock_t start = std::clock();
    const auto wallStart = std::chrono::steady_clock::now();
    ProgressBar progress(stderr, imageHeight);
    // Each finished row is laid out for the file by the thread that traced it, so that only
    // the writing itself is left for after the render. Without room for that, the writer lays
    // the rows out itself.
    const size_t rowSize = bmpRowSize(imageWidth);
    std::unique_ptr<unsigned char[]> fileRows(
        new (std::nothrow) unsigned char[rowSize * static_cast<size_t>(imageHeight)]);
    const unsigned char* const pixels = theEngine->buffer.get();
    unsigned char* const rows = fileRows.get();
    adviseHugePages(rows, rowSize * static_cast<size_t>(imageHeight));
    const int width = imageWidth;
    // From here a signal stops the render and the write, and the run removes what it made.
    const std::atomic<bool>& interrupt = BatchInterrupts::stopFlag();
    BatchInterrupts::outputOpening();
    // The rows go to the file while the render goes on, by whichever thread finds half a
    // megabyte of them ready, so that only the last ones are written after it.
    BmpRowWriter file(rows != nullptr ? outputName : nullptr, imageWidth, imageHeight, rows);
    renderAllRows(*theEngine, 0, imageHeight, threads, settings, &interrupt, [&](int j) {
        if (rows != nullptr) {
            layOutBmpRow(pixels + 3 * static_cast<size_t>(j) * width, width,
                         rows + static_cast<size_t>(j) * rowSize);
            file.rowReady(j);
        }
        progress.rowDone();
    });
    progress.finish();
    const std::clock_t stop = std::clock();
    const auto wallStop = std::chrono::steady_clock::now();

    unsigned char* image = nullptr;
    theEngine->getImage(image, imageWidth, imageHeight);
    if (image != nullptr && (rows != nullptr ? file.finish(&interrupt)
                                             : writeBmpFile(outputName, imageWidth, imageHeight,
                                                            image, &interrupt)) != 0) {
        if (BatchInterrupts::interrupted()) {
            BatchInterrupts::endInterrupted();
        }
        std::fprintf(stderr, "%s: couldn't write image file %s: %s\n", programName, outputName,
                     std::strerror(errno));
        std::fflush(stderr);
    }
    BatchInterrupts::outputDone();
    if (showTiming) {
        // With one thread this is the processor time of the render; with several it is the
        // wall-clock time, since processor time would add up the threads.
        double seconds = static_cast<double>(stop - start) / CLOCKS_PER_SEC;
        if (threads > 1) {
            seconds = std::chrono::duration<double>(wallStop - wallStart).count();
        }
        char text[128];
        std::snprintf(text, sizeof text, "total time = %.3f seconds\n", seconds);
        report(showMessage, MessageKind::Information, text);
    }
    // The process ends now: its memory goes with it, and freeing the rows first would only
    // unmap them, with every core that ran a render thread told to drop them.
    rowsKeptToTheEnd = fileRows.release();
    return 1;
}
