#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace ProgramStarter {

// Starts `program` (looked up on PATH) with `arguments` and does not wait for it. It runs in a
// session of its own, its standard channels on the null device and no other file of this process
// open, so neither it nor what it starts hangs on this process: both live on when the caller or this
// process ends. `failed` runs when the program could not be started (at once) or ended other than
// with exit code 0 (later, from the event loop, while the application object lives). Once it ends it
// is reaped, whether or not the system offers process handles.
void startChecked(const QString& program, const QStringList& arguments, std::function<void()> failed);

// Whether startChecked watches the program through a process handle (pidfd), as it does by default.
// Tests turn handles off to stand in for a system that has none (a kernel before 5.3, or a sandbox
// that refuses pidfd_open).
void setProcessHandlesAvailable(bool available);

}  // namespace ProgramStarter
