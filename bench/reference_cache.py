#!/usr/bin/env python3
"""The container size of an image under the exact shortest parse of every
block (bench/reference_sizes), kept in a cache so that a benchmark run does
not pay the parse's quarter of an hour each time.

reference_sizes takes about a second a 64 KB block on one core. Blocks are
independent, so the image is cut into as many parts as there are CPUs, each
a whole number of blocks, and the parts run at once (under nice: nothing
here is timed). Each part's tally counts a container of its own: the
8-byte header and the last record's 4-byte size word once per part, so the
image's container is the sum of the parts less 12 bytes for every part but
one.

The cache, bench/reference_sizes.tsv, holds one line per key: the SHA-256
of the image and of the reference parse's two source files
(tests/support/reference_parse.h, where its structural rules are, and
reference_parse.cpp). A line is reused while all three match, and the parse
runs again, adding a line, when any of them changes. The figures are sizes,
the same on every machine, so the file is kept in the repository.

Usage: reference_cache.py --reference-sizes BIN IMAGE [--work DIR] [--parts N]
Prints the cache line's fields.
"""

import argparse
import hashlib
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CACHE = os.path.join(HERE, "reference_sizes.tsv")
SOURCES = ("tests/support/reference_parse.h", "tests/support/reference_parse.cpp")
BLOCK_SIZE = 65536
# What a container counts once, however many blocks it has: the header and
# the last record's size word.
CONTAINER_ONCE = 8 + 4
COLUMNS = ("image_sha256", "reference_parse_h_sha256", "reference_parse_cpp_sha256", "image_bytes", "blocks",
           "reference_bytes", "reference_stored_blocks", "level9_bytes", "level9_stored_blocks", "parts",
           "seconds")


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def read_cache():
    if not os.path.exists(CACHE):
        return []
    with open(CACHE) as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    return [dict(zip(lines[0], row)) for row in lines[1:]]


def write_cache(rows):
    with open(CACHE, "w") as f:
        f.write("\t".join(COLUMNS) + "\n")
        for row in rows:
            f.write("\t".join(str(row[column]) for column in COLUMNS) + "\n")


def parse_output(text):
    """(container bytes, stored blocks, blocks) of the reference and of level
    9 in reference_sizes' standard output."""
    found = {}
    for name in ("reference", "level 9"):
        match = re.search(rf"^{name}:\s+(\d+) bytes, (\d+) of (\d+) blocks stored$", text, re.MULTILINE)
        if match is None:
            sys.exit(f"reference_cache.py: no {name} line in reference_sizes' output:\n{text}")
        found[name] = tuple(int(group) for group in match.groups())
    return found


def run_parts(program, image, work, parts):
    """Runs reference_sizes on `parts` pieces of the image at once; returns
    the cache line's figures."""
    with open(image, "rb") as f:
        data = f.read()
    blocks = -(-len(data) // BLOCK_SIZE)
    parts = max(1, min(parts, blocks))
    os.makedirs(work, exist_ok=True)
    running = []
    start = time.perf_counter()
    for part in range(parts):
        first, end = blocks * part // parts, blocks * (part + 1) // parts
        piece = os.path.join(work, f"reference-part{part}.bin")
        with open(piece, "wb") as f:
            f.write(data[first * BLOCK_SIZE:end * BLOCK_SIZE])
        log = open(os.path.join(work, f"reference-part{part}.log"), "wb")
        running.append((subprocess.Popen(["nice", "-n", "10", program, piece], stdout=subprocess.PIPE, stderr=log),
                        log))
    totals = {"reference": [0, 0, 0], "level 9": [0, 0, 0]}
    for process, log in running:
        out, _ = process.communicate()
        log.close()
        if process.returncode != 0:
            sys.exit(f"reference_cache.py: reference_sizes failed with status {process.returncode}")
        for name, figures in parse_output(out.decode()).items():
            for i, value in enumerate(figures):
                totals[name][i] += value
    seconds = time.perf_counter() - start
    shared = CONTAINER_ONCE * (parts - 1)
    return {
        "image_bytes": len(data),
        "blocks": totals["reference"][2],
        "reference_bytes": totals["reference"][0] - shared,
        "reference_stored_blocks": totals["reference"][1],
        "level9_bytes": totals["level 9"][0] - shared,
        "level9_stored_blocks": totals["level 9"][1],
        "parts": parts,
        "seconds": f"{seconds:.0f}",
    }


def reference_sizes(program, image, work, parts=None):
    """The cache line for this image and these sources, computed and added
    to the cache when missing. A dict of COLUMNS, numbers as int, and
    "cached" telling whether it came from the cache."""
    key = {"image_sha256": sha256_of(image)}
    key["reference_parse_h_sha256"] = sha256_of(os.path.join(ROOT, SOURCES[0]))
    key["reference_parse_cpp_sha256"] = sha256_of(os.path.join(ROOT, SOURCES[1]))
    rows = read_cache()
    row = next((r for r in rows if all(r[k] == v for k, v in key.items())), None)
    cached = row is not None
    if row is None:
        cpus = len(os.sched_getaffinity(0))
        row = dict(key, **run_parts(program, image, work, parts or cpus))
        rows.append(row)
        write_cache(rows)
    result = {column: (row[column] if column.endswith("sha256") else int(float(row[column]))) for column in COLUMNS}
    result["cached"] = cached
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reference-sizes", required=True)
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench", "reference"))
    parser.add_argument("--parts", type=int)
    parser.add_argument("image")
    args = parser.parse_args()
    result = reference_sizes(args.reference_sizes, args.image, args.work, args.parts)
    for column in COLUMNS + ("cached",):
        print(f"{column}\t{result[column]}")


if __name__ == "__main__":
    main()
