/*
 * Runs the loader page's unpack() as a loader would: on a partition that
 * holds a packed image followed by erased flash, and on one cut short.
 *
 *     unpack_harness NK_NBX RELEASE_DIR
 *
 * The loader's own routines that the snippet calls, report_fault and
 * show_splash, are defined here and record what they are given; the image
 * unpacked must be the release directory's segments up to nk.bin's length,
 * and the splash screen shown its splash.tss pixels. Prints every fault and
 * exits 1 on the first.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int faults_reported = 0;
static const uint8_t* splash_pixels = NULL;
static int32_t splash_width = -1;
static int32_t splash_height = -1;

static int report_fault(const char* name, size_t offset) {
    printf("fault %s at offset %lu\n", name, (unsigned long)offset);
    ++faults_reported;
    return -1;
}

static void show_splash(const uint8_t* pixels, int32_t width, int32_t height) {
    splash_pixels = pixels;
    splash_width = width;
    splash_height = height;
}

#include SNIPPET_SOURCE

static int fail(const char* what) {
    fprintf(stderr, "unpack_harness: %s\n", what);
    exit(1);
}

/* The whole file at `path`, `spare` bytes of 0xFF after it. */
static uint8_t* read_file(const char* directory, const char* name, size_t spare, size_t* size) {
    char path[4096];
    FILE* file;
    uint8_t* bytes;
    long length = -1;
    snprintf(path, sizeof path, "%s%s%s", directory, name[0] != '\0' ? "/" : "", name);
    file = fopen(path, "rb");
    if (file == NULL) return NULL;
    if (fseek(file, 0, SEEK_END) == 0) length = ftell(file);
    if (length < 0 || fseek(file, 0, SEEK_SET) != 0) fail("cannot measure a file");
    bytes = malloc((size_t)length + spare + 1);
    if (bytes == NULL || fread(bytes, 1, (size_t)length, file) != (size_t)length) fail("cannot read a file");
    fclose(file);
    memset(bytes + length, 0xFF, spare);
    *size = (size_t)length;
    return bytes;
}

int main(int argc, char** argv) {
    size_t nbx_size, header_size, splash_size, image_size, joined = 0, size;
    uint8_t *partition, *header, *splash, *expected, *ram;
    int segment, result;
    char name[32];
    if (argc != 3) fail("usage: unpack_harness NK_NBX RELEASE_DIR");

    partition = read_file(argv[1], "", 4096, &nbx_size);
    header = read_file(argv[2], "nk.bin", 0, &header_size);
    splash = read_file(argv[2], "splash.tss", 0, &splash_size);
    if (partition == NULL || header == NULL || splash == NULL || header_size < 15 || splash_size < 138) {
        fail("the packed image or the release directory cannot be read");
    }
    image_size = (size_t)header[11] | (size_t)header[12] << 8 | (size_t)header[13] << 16 | (size_t)header[14] << 24;
    expected = malloc(image_size + 1);
    ram = malloc(image_size + 1);
    if (expected == NULL || ram == NULL) fail("out of memory");
    for (segment = 0; joined < image_size; ++segment) {
        uint8_t* bytes;
        snprintf(name, sizeof name, "nk.nb%d", segment);
        bytes = read_file(argv[2], name, 0, &size);
        if (bytes == NULL) fail("a segment is missing");
        if (size > image_size - joined) size = image_size - joined;
        memcpy(expected + joined, bytes, size);
        joined += size;
        free(bytes);
    }

    /* The partition: the packed image, then 4 KiB of erased flash. */
    result = unpack(partition, nbx_size + 4096, ram, image_size);
    if (result < 0 || (size_t)result != image_size) fail("unpack gave another size than the image's");
    if (memcmp(ram, expected, image_size) != 0) fail("unpack gave another image");
    if (faults_reported != 0) fail("unpack reported a fault on a whole image");
    if (splash_width != 64 || splash_height != 48) fail("unpack showed no splash screen, or one of another size");
    if (memcmp(splash_pixels, splash + 138, splash_size - 138) != 0) fail("unpack showed other pixels");

    /* Cut short: a fault, and nothing shown. */
    splash_width = -1;
    result = unpack(partition, nbx_size / 2, ram, image_size);
    if (result != -1 || faults_reported != 1) fail("unpack did not report a partition cut short");
    if (splash_width != -1) fail("unpack showed a splash screen of a partition cut short");

    printf("unpacked %lu bytes and a 64x48 splash screen\n", (unsigned long)image_size);
    free(partition);
    free(header);
    free(splash);
    free(expected);
    free(ram);
    return 0;
}
