#include "core/LinkTracing.h"

#include "core/Globals.h"
#include "core/IniReader.h"

#include <QDateTime>

TracedLink::TracedLink(ByteStream& port, const QString& name, const QString& lineDescription)
    : port_(port)
{
    if (!tracingAsked())
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString path = DataPath + QStringLiteral("/traces/") + name + QLatin1Char(' ') + stamp + QStringLiteral(".trace");
    tracer_ = std::make_unique<TracingByteStream>(port, path, name + QStringLiteral(", ") + lineDescription);
    if (tracer_->tracing())
        traceFile_ = path;
    else
        tracer_.reset();
}

bool TracedLink::tracingAsked()
{
    return ReadIni(QStringLiteral("comm"), QStringLiteral("trace"), QStringLiteral("0")).trimmed() == u"1";
}
