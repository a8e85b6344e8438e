/*
 * The loader's own memcpy and memset (memory.c), declared here so that no C
 * library's <string.h> is needed: the loader is built without one.
 */
#ifndef LOADER_MEMORY_H
#define LOADER_MEMORY_H

#include <stddef.h>

void* memcpy(void* to, const void* from, size_t size);
void* memset(void* to, int value, size_t size);

#endif
