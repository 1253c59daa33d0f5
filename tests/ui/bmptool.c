/* bmptool.c - reads the 24-bit bottom-up BMP files orv writes and answers the questions the
 * window tests ask about them. Pixels are addressed as the engine's buffer is: column i from
 * the left, row j from the bottom.
 *
 *   bmptool size A              "W H"
 *   bmptool pixel A I J         "R G B" of pixel (I, J)
 *   bmptool diff A B            counts of equal pixels, of pixels of B darker or brighter
 *                               than A in every channel that differs, and of mixed ones
 *   bmptool rows PART FULL      every row of PART must be FULL's row, all black, or a row
 *                               traced in part: FULL's pixels from the left, then black;
 *                               prints "kept=N of H below=L holes=K partial=P": N rows kept,
 *                               L the lowest row not kept whole (H when none), K rows not kept
 *                               whole below the highest kept, P rows traced in part
 *   bmptool rowdiff A B         prints "first=F last=L rows=N": the lowest and the highest row
 *                               in which A and B differ (H and -1 when none) and how many do
 *   bmptool scaled A B F        B must be A with every channel value c scaled as the engine
 *                               scales colours: within [min(255, F*c), min(255, F*c + F - 1)]
 *   bmptool colours A           the number of distinct colours
 *   bmptool blocks PART FULL    every pixel of PART must be FULL's pixel there, or FULL's pixel
 *                               at the lower-left corner of its 2 x 2, 4 x 4 or 8 x 8 block (as
 *                               a live render's coarse pictures show it); prints "own=N
 *                               coarse=C wrong=K below=L": L the lowest row that is not all
 *                               FULL's own (H when none)
 *
 * Exit status 0 when the answer was given (and a check held), 1 when a check failed, 2 when a
 * file could not be read or the sizes differ. Build: cc -o bmptool bmptool.c
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    int width;
    int height;
    unsigned char *rgb; /* width * height * 3 bytes, row 0 at the bottom */
} Image;

static unsigned read32(const unsigned char *p) {
    return (unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 | (unsigned)p[3] << 24;
}

static int load(const char *path, Image *image) {
    FILE *f = fopen(path, "rb");
    unsigned char header[54];
    if (f == NULL || fread(header, 1, 54, f) != 54 || header[0] != 'B' || header[1] != 'M') {
        fprintf(stderr, "bmptool: %s is not a readable BMP file\n", path);
        if (f != NULL) {
            fclose(f);
        }
        return 0;
    }
    image->width = (int)read32(header + 18);
    image->height = (int)read32(header + 22);
    const unsigned offset = read32(header + 10);
    if (image->width < 0 || image->height < 0 || header[28] != 24 || offset < 54) {
        fprintf(stderr, "bmptool: %s is not a 24-bit bottom-up BMP file\n", path);
        fclose(f);
        return 0;
    }
    const size_t rowSize = ((size_t)image->width * 3 + 3) / 4 * 4;
    image->rgb = malloc((size_t)image->width * image->height * 3 + 1);
    unsigned char *row = malloc(rowSize + 1);
    int ok = image->rgb != NULL && row != NULL && fseek(f, (long)offset, SEEK_SET) == 0;
    for (int j = 0; ok && j < image->height; ++j) {
        ok = fread(row, 1, rowSize, f) == rowSize;
        for (int i = 0; ok && i < image->width; ++i) {
            unsigned char *px = image->rgb + 3 * ((size_t)j * image->width + i);
            px[0] = row[3 * i + 2];
            px[1] = row[3 * i + 1];
            px[2] = row[3 * i];
        }
    }
    free(row);
    fclose(f);
    if (!ok) {
        fprintf(stderr, "bmptool: %s ends early\n", path);
    }
    return ok;
}

static const unsigned char *at(const Image *image, int i, int j) {
    return image->rgb + 3 * ((size_t)j * image->width + i);
}

static int sameSize(const Image *a, const Image *b) {
    if (a->width != b->width || a->height != b->height) {
        fprintf(stderr, "bmptool: sizes differ: %dx%d and %dx%d\n", a->width, a->height,
                b->width, b->height);
        return 0;
    }
    return 1;
}

static int rowdiff(const Image *a, const Image *b) {
    const size_t rowBytes = (size_t)a->width * 3;
    int first = a->height, last = -1, rows = 0;
    for (int j = 0; j < a->height; ++j) {
        if (memcmp(a->rgb + j * rowBytes, b->rgb + j * rowBytes, rowBytes) != 0) {
            if (first == a->height) {
                first = j;
            }
            last = j;
            ++rows;
        }
    }
    printf("first=%d last=%d rows=%d\n", first, last, rows);
    return 0;
}

static int diff(const Image *a, const Image *b) {
    long same = 0, darker = 0, brighter = 0, mixed = 0;
    int maxDiff = 0;
    for (size_t p = 0; p < (size_t)a->width * a->height; ++p) {
        int down = 0, up = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = (int)b->rgb[3 * p + c] - (int)a->rgb[3 * p + c];
            down |= d < 0;
            up |= d > 0;
            if (abs(d) > maxDiff) {
                maxDiff = abs(d);
            }
        }
        if (!down && !up) {
            ++same;
        } else if (down && !up) {
            ++darker;
        } else if (up && !down) {
            ++brighter;
        } else {
            ++mixed;
        }
    }
    printf("same=%ld darker=%ld brighter=%ld mixed=%ld maxdiff=%d\n", same, darker, brighter,
           mixed, maxDiff);
    return 0;
}

static int rows(const Image *part, const Image *full) {
    const size_t rowBytes = (size_t)full->width * 3;
    int kept = 0, lowestBlack = full->height, highestKept = -1, partial = 0;
    for (int j = 0; j < full->height; ++j) {
        const unsigned char *row = part->rgb + j * rowBytes;
        if (memcmp(row, full->rgb + j * rowBytes, rowBytes) == 0) {
            ++kept;
            highestKept = j;
            continue;
        }
        /* The traced part ends with the last pixel that is not black. */
        size_t traced = 0;
        for (size_t b = 0; b < rowBytes; ++b) {
            if (row[b] != 0) {
                traced = b / 3 + 1;
            }
        }
        if (traced > 0) {
            if (memcmp(row, full->rgb + j * rowBytes, traced * 3) != 0) {
                printf("row %d is neither the full render's row, nor black, nor its first "
                       "pixels followed by black (up to pixel %zu)\n", j, traced - 1);
                return 1;
            }
            ++partial;
        }
        if (lowestBlack == full->height) {
            lowestBlack = j;
        }
    }
    int holes = 0;
    for (int j = lowestBlack; j < highestKept; ++j) {
        holes += memcmp(part->rgb + j * rowBytes, full->rgb + j * rowBytes, rowBytes) != 0;
    }
    printf("kept=%d of %d below=%d holes=%d partial=%d\n", kept, full->height, lowestBlack, holes,
           partial);
    return 0;
}

static int scaled(const Image *a, const Image *b, int factor) {
    long wrong = 0;
    for (int j = 0; j < a->height; ++j) {
        for (int i = 0; i < a->width; ++i) {
            for (int c = 0; c < 3; ++c) {
                const int low = factor * at(a, i, j)[c];
                const int high = low + factor - 1;
                const int seen = at(b, i, j)[c];
                if (seen < (low < 255 ? low : 255) || seen > (high < 255 ? high : 255)) {
                    if (wrong == 0) {
                        printf("pixel (%d, %d) channel %d: %d scaled by %d should give %d..%d, "
                               "saw %d\n",
                               i, j, c, at(a, i, j)[c], factor, low < 255 ? low : 255,
                               high < 255 ? high : 255, seen);
                    }
                    ++wrong;
                }
            }
        }
    }
    printf("wrong=%ld\n", wrong);
    return wrong == 0 ? 0 : 1;
}

static int colours(const Image *a) {
    static unsigned char seen[1 << 21]; /* one bit per 24-bit colour */
    long count = 0;
    for (size_t p = 0; p < (size_t)a->width * a->height; ++p) {
        const unsigned key = (unsigned)a->rgb[3 * p] << 16 | (unsigned)a->rgb[3 * p + 1] << 8 |
                             a->rgb[3 * p + 2];
        if (!(seen[key >> 3] & (1u << (key & 7)))) {
            seen[key >> 3] |= (unsigned char)(1u << (key & 7));
            ++count;
        }
    }
    printf("%ld\n", count);
    return 0;
}

static int blocks(const Image *part, const Image *full) {
    static const int sizes[] = {2, 4, 8};
    long own = 0, coarse = 0, wrong = 0;
    int below = full->height;
    for (int j = 0; j < full->height; ++j) {
        for (int i = 0; i < full->width; ++i) {
            const unsigned char *seen = at(part, i, j);
            if (memcmp(seen, at(full, i, j), 3) == 0) {
                ++own;
                continue;
            }
            if (below == full->height) {
                below = j;
            }
            int found = 0;
            for (int s = 0; s < 3 && !found; ++s) {
                found = memcmp(seen, at(full, i - i % sizes[s], j - j % sizes[s]), 3) == 0;
            }
            if (found) {
                ++coarse;
            } else {
                if (wrong == 0) {
                    printf("pixel (%d, %d) is %d %d %d: neither its own nor a block's sample\n", i,
                           j, seen[0], seen[1], seen[2]);
                }
                ++wrong;
            }
        }
    }
    printf("own=%ld coarse=%ld wrong=%ld below=%d\n", own, coarse, wrong, below);
    return wrong == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    Image a, b;
    const char *command = argc > 1 ? argv[1] : "";
    if (argc == 3 && strcmp(command, "size") == 0 && load(argv[2], &a)) {
        printf("%d %d\n", a.width, a.height);
        return 0;
    }
    if (argc == 5 && strcmp(command, "pixel") == 0 && load(argv[2], &a)) {
        const int i = atoi(argv[3]), j = atoi(argv[4]);
        if (i < 0 || j < 0 || i >= a.width || j >= a.height) {
            fprintf(stderr, "bmptool: (%d, %d) is outside the %dx%d image\n", i, j, a.width,
                    a.height);
            return 2;
        }
        printf("%d %d %d\n", at(&a, i, j)[0], at(&a, i, j)[1], at(&a, i, j)[2]);
        return 0;
    }
    if (argc == 3 && strcmp(command, "colours") == 0 && load(argv[2], &a)) {
        return colours(&a);
    }
    if (argc >= 4 && load(argv[2], &a) && load(argv[3], &b)) {
        if (!sameSize(&a, &b)) {
            return 2;
        }
        if (argc == 4 && strcmp(command, "diff") == 0) {
            return diff(&a, &b);
        }
        if (argc == 4 && strcmp(command, "rows") == 0) {
            return rows(&a, &b);
        }
        if (argc == 4 && strcmp(command, "rowdiff") == 0) {
            return rowdiff(&a, &b);
        }
        if (argc == 4 && strcmp(command, "blocks") == 0) {
            return blocks(&a, &b);
        }
        if (argc == 5 && strcmp(command, "scaled") == 0) {
            return scaled(&a, &b, atoi(argv[4]));
        }
    }
    fprintf(stderr, "usage: bmptool size|pixel|diff|rows|rowdiff|scaled|colours|blocks FILE...\n");
    return 2;
}
