// The progress of a check on a terminal: the image's megabytes decoded so
// far of its total, and the speed, on standard error (platform's
// ProgressLine, drawn only where standard error is a terminal). The listing
// of -v shows the progress itself and is not mixed with it.
#pragma once

#include <memory>

#include "platform/progress_line.h"
#include "tools/check_verify.h"

namespace romfold::check {

class ProgressObserver : public CheckObserver {
public:
    bool begin(const CheckSummary& summary, CheckError& error) override;
    bool block(const ContainerBlock& block, CheckError& error) override;
    bool end(const CheckSummary& summary, CheckError& error) override;

    // Removes the line before the tool prints its summary or an error.
    void erase();

private:
    std::unique_ptr<ProgressLine> line_;
};

}  // namespace romfold::check
