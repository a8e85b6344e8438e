/*
 * device_decode_bench: the decoder timed as a device runs it. Built in C99
 * with the device's cross compiler (bench/build_decoder_variants.sh builds
 * it for 32-bit ARM at -O2 and at -Os, which gets the decoder's small code)
 * and run on the device or, here, under qemu's user mode.
 *
 *     device_decode_bench [--passes N] NK_NBX
 *
 * Reads the packed image into memory, decodes it once each way and checks
 * that both ways give the same image, then decodes it N more times each way:
 *   image  FoldDecodeImage into one buffer for the whole image, strict;
 *   walk   FoldWalk over the file in pieces of 4096 bytes into one block
 *          buffer, as a loader reading flash a sector at a time does.
 * The clock is the process's CPU time (clock(), the one C99 has). Under an
 * emulator it counts the emulation, so only ratios between images or builds
 * timed the same way mean something. Prints one tab-separated line per way:
 * name, image bytes, fastest seconds, median seconds, and the image's 64-bit
 * FNV-1a digest. Exits 1 when the image does not decode or the ways
 * disagree, 2 on a usage or I/O error.
 */
#include <romfold/fold_decoder.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_PASSES 1000
#define PIECE 4096

static uint8_t block[FOLD_BLOCK_SIZE];
static uint8_t work[FOLD_WALK_WORK_SIZE];

static uint64_t digest(uint64_t hash, const uint8_t* bytes, size_t size) {
    size_t i;
    for (i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

#define DIGEST_START 0xCBF29CE484222325ull

/* Reads a whole file into memory; returns null when it cannot, or when the
 * file is empty. */
static uint8_t* read_file(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    uint8_t* data = NULL;
    size_t held = 0, capacity = 0;
    int ok = file != NULL;
    while (ok) {
        size_t got;
        if (held == capacity) {
            uint8_t* grown;
            capacity = capacity == 0 ? (size_t)1 << 20 : capacity * 2;
            grown = (uint8_t*)realloc(data, capacity);
            if (grown == NULL) {
                ok = 0;
                break;
            }
            data = grown;
        }
        got = fread(data + held, 1, capacity - held, file);
        held += got;
        if (got == 0) break;
    }
    if (file != NULL) {
        if (ferror(file)) ok = 0;
        fclose(file);
    }
    if (!ok || held == 0) {
        free(data);
        return NULL;
    }
    *size = held;
    return data;
}

/* Walks the packed image in pieces into the block buffer; when `image` is
 * not null, copies each block to its place there. */
static int walk(const uint8_t* input, size_t size, uint8_t* image) {
    FoldWalker walker;
    const uint8_t* next = input;
    size_t left = 0, fed = 0;
    FoldWalkBegin(&walker, FOLD_PACKED_IMAGE | FOLD_BLOCK_OUTPUT, size, block, sizeof block, work, sizeof work);
    for (;;) {
        const FoldEvent event = FoldWalk(&walker, &next, &left);
        if (event == FOLD_DONE) return 1;
        if (event == FOLD_FAULT) return 0;
        if (event == FOLD_BLOCK && image != NULL) {
            memcpy(image + walker.block.image_offset, walker.block.bytes, walker.block.size);
        }
        if (event == FOLD_NEED_INPUT) {
            if (fed == size) return 0;
            next = input + fed;
            left = size - fed < PIECE ? size - fed : PIECE;
            fed += left;
        }
    }
}

static int decode_image(const uint8_t* input, size_t size, uint8_t* image, size_t image_size) {
    return FoldDecodeImage(input, size, image, image_size, FOLD_PACKED_IMAGE, NULL, NULL) == FOLD_OK;
}

static int compare_seconds(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

static void report(const char* name, size_t image_size, double* seconds, int passes, uint64_t hash) {
    qsort(seconds, (size_t)passes, sizeof seconds[0], compare_seconds);
    printf("%s\t%lu\t%.6f\t%.6f\t%016llx\n", name, (unsigned long)image_size, seconds[0], seconds[passes / 2],
           (unsigned long long)hash);
}

int main(int argc, char** argv) {
    static double seconds[MAX_PASSES];
    int passes = 5, i;
    int arg = 1;
    size_t size = 0;
    uint8_t* input;
    uint8_t *image, *walked;
    FoldImageInfo info;
    uint64_t hash;
    if (argc == 4 && strcmp(argv[1], "--passes") == 0) {
        passes = atoi(argv[2]);
        arg = 3;
    }
    if (argc != arg + 1 || passes < 1 || passes > MAX_PASSES) {
        fprintf(stderr, "usage: device_decode_bench [--passes N] NK_NBX\n");
        return 2;
    }
    input = read_file(argv[arg], &size);
    if (input == NULL) {
        fprintf(stderr, "device_decode_bench: cannot read %s\n", argv[arg]);
        return 2;
    }
    if (FoldDecodeImage(input, size, NULL, 0, FOLD_PACKED_IMAGE, &info, NULL) != FOLD_BUFFER_TOO_SMALL) {
        fprintf(stderr, "device_decode_bench: %s is no packed image with a non-empty image\n", argv[arg]);
        return 1;
    }
    image = (uint8_t*)malloc(info.image_size);
    walked = (uint8_t*)calloc(info.image_size, 1);
    if (image == NULL || walked == NULL) {
        fprintf(stderr, "device_decode_bench: no memory for the image\n");
        return 2;
    }
    if (!decode_image(input, size, image, info.image_size) || !walk(input, size, walked) ||
        memcmp(image, walked, info.image_size) != 0) {
        fprintf(stderr, "device_decode_bench: %s does not decode, or the ways disagree\n", argv[arg]);
        return 1;
    }
    hash = digest(DIGEST_START, image, info.image_size);

    for (i = 0; i < passes; ++i) {
        const clock_t start = clock();
        decode_image(input, size, image, info.image_size);
        seconds[i] = (double)(clock() - start) / CLOCKS_PER_SEC;
    }
    report("image", info.image_size, seconds, passes, hash);
    for (i = 0; i < passes; ++i) {
        const clock_t start = clock();
        walk(input, size, NULL);
        seconds[i] = (double)(clock() - start) / CLOCKS_PER_SEC;
    }
    report("walk", info.image_size, seconds, passes, hash);
    free(walked);
    free(image);
    free(input);
    return 0;
}
