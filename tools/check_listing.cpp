/*
 * Formats what romfold-check prints about a file found valid: BlockTable writes a block table to
 * the FILE* it was built with, one row per block as the check delivers it, and format_summary
 * builds the closing summary as one string. begin writes only the column header, so the header
 * comes before the first row only when the checker calls begin before any block. Both the table
 * and the summary show sizes as a share of another size through percentage, which prints "-"
 * instead of dividing by zero.
 */
#include "tools/check_listing.h"

#include <cinttypes>

#include "platform/gain_percent.h"

namespace romfold::check {

namespace {

// Uses the singular word only for exactly one: count_of(1, "byte", "bytes") gives "1 byte", and
// count_of(0, "byte", "bytes") gives "0 bytes".
std::string count_of(std::uint64_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

}  // namespace

// Divides in double, so multiplying a large 64-bit part by 100 cannot overflow. For example, part
// 700 of whole 1000 gives "70.00%", and a part larger than the whole gives more than 100%.
std::string percentage(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", double(part) * 100.0 / double(whole));
    return text;
}

bool BlockTable::begin(const CheckSummary&, CheckError&) {
    // The widths and alignments match the row format in block, so each title sits above its
    // column.
    std::fprintf(out_, "%5s  %10s  %-10s  %9s  %10s  %7s\n", "block", "offset", "kind", "data size", "image size",
                 "ratio");
    return true;
}

bool BlockTable::block(const ContainerBlock& block, CheckError&) {
    // The ratio is the record's data bytes over the block's uncompressed bytes, so a compressed
    // block shows a value below 100% when compression shrank it.
    std::fprintf(out_, "%5" PRIu32 "  %10" PRIu64 "  %-10s  %9" PRIu32 "  %10" PRIu32 "  %7s\n", block.index,
                 block.record_offset, block.stored ? "stored" : "compressed", block.data_size, block.size,
                 percentage(block.data_size, block.size).c_str());
    return true;
}

std::string format_summary(const std::string& path, const CheckSummary& summary, const std::string& image_sha256,
                           Compared compared, const std::string& reference) {
    // The first line names the kind and states what was proved. The switch then adds whether the
    // image was compared, and with what.
    const bool packed = summary.kind == FileKind::packed_image;
    std::string text = path + ": well-formed " + (packed ? "packed image" : "block container") + " of " +
                       count_of(summary.file_size, "byte", "bytes") + ": every record decoded";
    switch (compared) {
        case Compared::nothing: text += " (not compared with an image)\n"; break;
        case Compared::image: text += ", and its image equals " + reference + "\n"; break;
        case Compared::digest: text += ", and its image's SHA-256 matches " + reference + "\n"; break;
        case Compared::given_digest: text += ", and its image's SHA-256 matches the one given\n"; break;
    }
    text += "  image   " + count_of(summary.image_size, "byte", "bytes") + " in " +
            count_of(summary.blocks, "block", "blocks") + " (" + std::to_string(summary.compressed_blocks) +
            " compressed, " + std::to_string(summary.stored_blocks) + " stored)\n";
    text += "  sha256  " + image_sha256 + " (of the image)\n";
    text += "  stream  " + count_of(summary.stream_size, "byte", "bytes");
    // This is skipped for an empty image, so neither the share nor the gain is computed against a
    // zero image size.
    if (summary.image_size != 0) {
        // The gain as romfold prints it for the same container.
        char gain[32];
        std::snprintf(gain, sizeof gain, "%.2f%%",
                      gain_percent(double(summary.image_size), double(summary.stream_size)));
        text += ", " + percentage(summary.stream_size, summary.image_size) + " of the image, gain " + gain;
    }
    text += "\n";
    // Only a packed image can carry a splash, so a bare container gets no splash line at all.
    if (packed) {
        if (summary.has_splash) {
            text += "  splash  " + std::to_string(summary.width) + "x" + std::to_string(summary.height) + " pixels, " +
                    count_of(summary.splash_size, "byte", "bytes") + "\n";
        } else {
            text += "  splash  none\n";
        }
    }
    return text;
}

}  // namespace romfold::check
