#pragma once

#include "shell/frmRx.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// The iButton id the benchmarks give member number `member` (1-based).
QString benchButtonId(int member);

// The main window started on its own fresh data folder, with `members` rows in the member table
// when asked: names from short lists (so a search finds a realistic share of them), every other
// member with a nickname, member n holding button benchButtonId(n).
class BenchProgram {
public:
    explicit BenchProgram(int members = 0);
    ~BenchProgram();

    bool ok() const { return ok_; }
    frmRx& window() { return *window_; }

private:
    void fillMembers(int members) const;

    QTemporaryDir folder_;
    std::unique_ptr<frmRx> window_;
    bool ok_ = false;
};
