/*
 * Prints each figure as one compact JSON line on standard output. Each line is flushed at once, so
 * a reader of the pipe has it even if the area later fails.
 */
#include "Figures.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace lmrk::bench {

void emitFigure(const Figure &f)
{
    const QJsonObject o{{"name", f.name}, {"value", f.value}, {"unit", f.unit}, {"target", f.target}, {"ok", f.ok}};
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

void emitBelow(const QString &name, double value, const QString &unit, double limit)
{
    emitFigure({name, value, unit, QStringLiteral("< %1").arg(limit), value < limit});
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this is the upper of the two middle values, e.g. the third of four.
    return values.at(values.size() / 2);
}

} // namespace lmrk::bench
