#pragma once

#include <QList>
#include <QString>

namespace lmrk::bench {

// One measured figure, printed as a line of JSON on standard output; `all` gathers them
// into results.json under the keys name, value, unit, target and ok.
struct Figure
{
    QString name;
    double value;
    QString unit;
    QString target; // e.g. "< 2"; empty for a figure that is only reported
    bool ok;
};

void emitFigure(const Figure &figure);

// A figure whose target is to stay below `limit`.
void emitBelow(const QString &name, double value, const QString &unit, double limit);

double median(QList<double> values);

} // namespace lmrk::bench
