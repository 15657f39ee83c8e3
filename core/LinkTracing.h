#pragma once

#include "platform/ByteStream.h"
#include "platform/LinkTrace.h"

#include <QString>

#include <memory>

// The link a transfer talks to: the port itself, or, when the settings file asks for traces
// ("trace=1" in section "comm"), the port wrapped so that every byte goes to a file in the data
// folder's "traces" folder.
class TracedLink {
public:
    // `name` says which transfer this is ("base station", ...); it starts the trace file's name.
    TracedLink(ByteStream& port, const QString& name, const QString& lineDescription);
    TracedLink(const TracedLink&) = delete;
    TracedLink& operator=(const TracedLink&) = delete;

    ByteStream& stream() { return tracer_ ? *tracer_ : port_; }
    // The trace file being written; empty when the link is not traced.
    QString traceFile() const { return traceFile_; }

    static bool tracingAsked();

private:
    ByteStream& port_;
    QString traceFile_;
    std::unique_ptr<TracingByteStream> tracer_;
};
