/*
 * Runs each benchmark area as a child process of this same program, collects the JSON figures each
 * child prints on standard output, and adds two growth ratios for the reports area. It prints one
 * table that sets each figure beside the value of the same name from the previous results file. It
 * then overwrites that file with the new figures. The exit code folds together the child failures,
 * the figures' "ok" flags and whether the results could be written.
 */
#include "AllAreas.h"

#include "Areas.h"
#include "ChildProcesses.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTextStream>

#include <cstdio>

namespace lmrk::bench {

namespace {

// Ten minutes per child in milliseconds, matching the message printed when a child is still
// running after the wait.
constexpr int kAreaMs = 600000;

// Each area's command line, in the table's order.
QList<QStringList> areaRuns()
{
    QList<QStringList> runs;
    for (const Area &area : areas()) {
        if (area.inAll.isEmpty())
            runs << QStringList{area.name};
        for (const QString &argument : area.inAll)
            runs << QStringList{area.name, argument};
    }
    return runs;
}

} // namespace

int runAllAreas(const QString &self, const QString &resultsPath)
{
    // The figures of the run before, shown beside the new ones.
    QMap<QString, double> before;
    // A missing or unreadable file, or one that is not a JSON array, leaves `before` empty, so
    // every "before" cell shows "-".
    if (QFile previous(resultsPath); previous.open(QIODevice::ReadOnly)) {
        for (const QJsonValue &v : QJsonDocument::fromJson(previous.readAll()).array())
            before[v[QStringLiteral("name")].toString()] = v[QStringLiteral("value")].toDouble();
    }
    QJsonArray figures;
    QMap<QString, double> byName;
    bool allOk = true;
    for (const QStringList &run : areaRuns()) {
        ChildProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(self, run);
        // waitForFinished returns false on timeout. A child that crashed or exited non-zero is
        // also a failure, and its figures are dropped.
        if (!child.waitForFinished(kAreaMs) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "lmrk-bench %s failed%s\n", qPrintable(run.join(QLatin1Char(' '))),
                         child.state() == QProcess::NotRunning ? "" : ": it did not end within 10 minutes");
            allOk = false;
            continue;
        }
        // Each line of stdout is parsed on its own. Blank lines and any line that is not a JSON
        // object give an empty object and are skipped.
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.isEmpty())
                continue;
            figures << o;
            byName[o[QStringLiteral("name")].toString()] = o[QStringLiteral("value")].toDouble();
        }
    }
    // A missing figure reads as 0, which makes the ratio inf or NaN. Both fail `ratio < 12`.
    const auto growth = [&](const QString &what) {
        const double ratio = byName.value(what.arg(QStringLiteral("1000000"))) / byName.value(what.arg(QStringLiteral("100000")));
        figures << QJsonObject{{"name", what.arg(QStringLiteral("1000000 / 100000"))}, {"value", ratio}, {"unit", "x"},
                               {"target", "< 12"}, {"ok", ratio < 12}};
    };
    growth(QStringLiteral("reports: Copy All Logs, %1 entries"));
    growth(QStringLiteral("reports: saved file, %1 entries"));

    QTextStream out(stdout);
    // A negative width left-aligns and a positive one right-aligns, so names line up on the left
    // and values on the right.
    out << QStringLiteral("%1  %2  %3  %4  %5\n")
               .arg(QStringLiteral("figure"), -62)
               .arg(QStringLiteral("value"), 12)
               .arg(QStringLiteral("before"), 12)
               .arg(QStringLiteral("target"), -12)
               .arg(QStringLiteral("met"));
    for (const QJsonValue &v : figures) {
        const QJsonObject o = v.toObject();
        const bool ok = o[QStringLiteral("ok")].toBool();
        // A figure whose "ok" is missing or false forces exit 1, even when its target is empty and
        // the row shows "-".
        allOk = allOk && ok;
        const QString name = o[QStringLiteral("name")].toString();
        const QString unit = o[QStringLiteral("unit")].toString();
        out << QStringLiteral("%1  %2  %3  %4  %5\n")
                   .arg(name, -62)
                   .arg(QStringLiteral("%1 %2").arg(o[QStringLiteral("value")].toDouble(), 0, 'g', 6).arg(unit), 12)
                   .arg(before.contains(name) ? QStringLiteral("%1 %2").arg(before[name], 0, 'g', 6).arg(unit) : QStringLiteral("-"), 12)
                   .arg(o[QStringLiteral("target")].toString(), -12)
                   .arg(o[QStringLiteral("target")].toString().isEmpty() ? QStringLiteral("-") : ok ? QStringLiteral("yes") : QStringLiteral("NO"));
    }
    out.flush();
    QFile results(resultsPath);
    // A write failure returns 2 even if every area passed. The table has already been printed by
    // then.
    if (!results.open(QIODevice::WriteOnly) || results.write(QJsonDocument(figures).toJson()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(resultsPath));
        return 2;
    }
    return allOk ? 0 : 1;
}

} // namespace lmrk::bench
