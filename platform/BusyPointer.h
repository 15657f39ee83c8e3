#pragma once

#include <Qt>

// The busy pointer over the whole program while work runs, given back when the work ends, however
// it ends: shown at once, or from the moment the work starts to wait. Without a window system
// (a program with no GUI application) there is no pointer to show.
class BusyPointer {
public:
    explicit BusyPointer(Qt::CursorShape shape, bool shownNow = true);
    ~BusyPointer() { restore(); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

    // Shown from now on, once.
    void show();
    // Given back now, before the work ends.
    void restore();

private:
    Qt::CursorShape shape_;
    bool shown_ = false;
};
