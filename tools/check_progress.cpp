/*
 * Drives a ProgressLine from the check's observer calls. begin creates it with the image size as
 * the total, each block advances it by that block's uncompressed size, and end or erase removes
 * it.
 */
#include "tools/check_progress.h"

namespace romfold::check {

bool ProgressObserver::begin(const CheckSummary& summary, CheckError&) {
    line_ = std::make_unique<ProgressLine>("romfold-check: decoding", summary.image_size);
    return true;
}

bool ProgressObserver::block(const ContainerBlock& block, CheckError&) {
    if (line_ != nullptr) line_->advance(block.size);
    return true;
}

bool ProgressObserver::end(const CheckSummary&, CheckError&) {
    erase();
    return true;
}

void ProgressObserver::erase() {
    if (line_ != nullptr) line_->erase();
}

}  // namespace romfold::check
