#include "Areas.h"
#include "BenchFailure.h"
#include "BenchServices.h"
#include "Figures.h"
#include "SampleData.h"
#include "SavedFiles.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace lmrk::bench {

// Copy All Logs and the saved file, each five times in turns with their references, the
// medians compared. The saved file is written to a new file, synced to the disk and then
// renamed over the old one; its reference writes the same bytes to a new file in one
// piece and syncs them too (and, reported only, without the sync). Copy All Logs makes no
// file: its references are a plain write of its text's bytes, unsynced, and the
// clipboard's text made from those bytes in one piece, the least any Copy All can cost.
int benchReports(int entries)
{
    BenchServices b;
    window::LMRK window(b.forWindow());
    const int files = 100;
    fillStore(window.store(), files, entries, false);
    QTemporaryDir dir;
    b.dialogs.saveAnswer = dir.filePath(QStringLiteral("logs.txt"));

    QList<double> copy, save, plain, synced, copiedPlain, copiedText;
    QByteArray bytes;
    QByteArray copied;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        window.mnuCopyAll->trigger();
        copy << timer.nsecsElapsed() / 1e9;
        timer.restart();
        window.mnuSave->trigger();
        save << timer.nsecsElapsed() / 1e9;

        bytes = fileBytes(b.dialogs.saveAnswer);
        copied = QGuiApplication::clipboard()->text().toLatin1();
        for (const char *name : {"plain.txt", "plain-synced.txt", "plain-copy.txt"})
            QFile::remove(dir.filePath(QLatin1String(name)));
        plain << plainWriteSeconds(bytes, dir.filePath(QStringLiteral("plain.txt")));
        synced << plainWriteSeconds(bytes, dir.filePath(QStringLiteral("plain-synced.txt")), true);
        copiedPlain << plainWriteSeconds(copied, dir.filePath(QStringLiteral("plain-copy.txt")));
        timer.restart();
        const QString text = QString::fromLatin1(copied);
        copiedText << timer.nsecsElapsed() / 1e9;
        if (text.size() != copied.size())
            fail(QStringLiteral("the clipboard's text was not made"));
    }

    const QString n = QString::number(entries);
    const bool large = entries >= 1000000;
    const auto time = [&](const QString &what, double seconds) {
        const QString name = QStringLiteral("reports: %1, %2 entries").arg(what, n);
        if (large)
            emitBelow(name, seconds, QStringLiteral("s"), 1);
        else
            emitFigure({name, seconds, QStringLiteral("s"), QString(), true});
    };
    const auto ratio = [&](const QString &what, double value, bool target) {
        emitFigure({QStringLiteral("reports: %1, %2 entries").arg(what, n), value, QStringLiteral("x"),
                    target && large ? QStringLiteral("< 5") : QString(), !(target && large) || value < 5});
    };
    time(QStringLiteral("Copy All Logs"), median(copy));
    time(QStringLiteral("saved file"), median(save));
    emitFigure({QStringLiteral("reports: plain write and sync of the saved bytes, %1 entries").arg(n), median(synced),
                QStringLiteral("s"), QString(), true});
    ratio(QStringLiteral("saved file / plain write of its bytes"), median(save) / median(plain), false);
    ratio(QStringLiteral("saved file / plain write and sync of its bytes"), median(save) / median(synced), true);
    ratio(QStringLiteral("Copy All Logs / plain write of its bytes"), median(copy) / median(copiedPlain), true);
    ratio(QStringLiteral("Copy All Logs / its text made in one piece"), median(copy) / median(copiedText), false);
    const bool complete = b.dialogs.messages.size() == 5 && b.dialogs.messages.count(QStringLiteral("LMRK|Copied to Clipboard")) == 5
        && bytes.count('\n') == entries + 2 + 3 * files && copied.count('\n') == entries + 2 + 3 * files;
    emitFigure({QStringLiteral("reports: %1 entries all written").arg(n), double(complete), QString(), QStringLiteral("1"), complete});
    return 0;
}

} // namespace lmrk::bench
