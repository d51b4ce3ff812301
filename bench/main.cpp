// lmrk-bench: how fast LMRK downloads, how little it costs while it waits, how its
// reports grow, how live its window stays, and how fast the archive keeps, opens and
// lists downloads; each area against lmrk-sim on a pseudo-terminal (Areas.cpp lists them).
#include "AllAreas.h"
#include "Areas.h"

#include <QApplication>

#include <cstdio>
#include <exception>

using namespace lmrk::bench;

namespace {

int usage()
{
    std::fputs(qPrintable(usageText()), stderr);
    return 2;
}

int runArea(const Area &area, const QStringList &arguments)
{
    bool numeric = arguments.size() == 1;
    const int argument = numeric ? arguments.constFirst().toInt(&numeric) : 0;
    if (area.argument.isEmpty() ? !arguments.isEmpty() : !numeric || argument <= 0)
        return usage();
    const QString call = (QStringList{area.name} + arguments).join(QLatin1Char(' '));
    // What the area started has been ended on the way here.
    try {
        return area.run(argument);
    } catch (const std::exception &failure) { // a BenchFailure, or one of the program's own
        std::fprintf(stderr, "lmrk-bench %s: %s\n", qPrintable(call), failure.what());
    }
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString what = args.value(0);
    if (what == QLatin1String("all") && args.size() <= 2)
        return runAllAreas(app.applicationFilePath(), args.value(1, QStringLiteral("results.json")));
    if (const Area *area = findArea(what))
        return runArea(*area, args.mid(1));
    return usage();
}
