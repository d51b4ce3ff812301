/*
 * Tests the window's file dialogs with QtTest. Each dialog call of QtDialogs must come up modal
 * over the widget it is given. Prompts and questions must show quoted text as plain text. Qt's
 * save dialog must ask before it takes an existing file unless told to replace silently. Each save
 * command must ask about the name its added suffix produces. Checks on Qt's dialogs run from
 * zero-delay timers queued before the blocking call, so they fire inside the dialog's own event
 * loop, inspect QApplication::activeModalWidget and close it. Window tests drive a WindowRig whose
 * dialogs object carries scripted answers and records the questions it got and the widgets it was
 * shown over.
 */
#include "WindowRig.h"
#include "window/FileNames.h"
#include "window/PlotWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using lmrk::store::LogEntry;
using lmrk::store::LogFile;
using lmrk::window::Dialogs;
using lmrk::window::PlotWindow;
using lmrk::window::QtDialogs;

namespace {

// One of Qt's dialogs opened over `over` by the call.
using OpenDialog = std::function<void(QtDialogs &, QWidget *over)>;

// Where each save dialog of the window is, and who asks.
enum class Command { Save, ExportCsv, ExportPdf, SaveImage };

// Gives an empty array when the file cannot be opened, so a missing file compares as empty rather
// than failing here.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and write reported every byte; write returns the count written,
// or -1 on error.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A log of three entries shown in the entry view.
void showALog(WindowRig &rig)
{
    // One file numbered 3 with entries 1 to 3. For j = 1 the stamp is "12:31" and the reading
    // 21.5; for j = 3 they are "12:33" and 23.5. Update_Datalogs fills the header list, and row 0
    // is then selected and double-clicked so the entry view shows the file.
    LogFile &file = rig->store().addFile();
    file.FileNr = 3;
    file.LoggedOn = QStringLiteral("05.03.2006");
    for (int j = 1; j <= 3; ++j) {
        LogEntry &entry = rig->store().addEntry();
        entry.Nr = qint16(j);
        entry.Stamp = QStringLiteral("12:3%1").arg(j);
        entry.Reading = 20.5f + float(j);
    }
    rig->Update_Datalogs();
    rig->lHeaders->setCurrentRow(0);
    rig->lHeaders_DblClick();
}

} // namespace

// Dialogs that protect files: a save dialog asks before it replaces a file (the main
// window's Save... excepted, as it always was), also where the suffix it adds names one,
// and every dialog comes up over the window whose action asks.
class DialogsTest : public QObject
{
    Q_OBJECT

private:
    // Cleared by init before every test row, so settings one row leaves behind never reach the
    // next.
    TempSettings m_settings;
    // One folder for the whole run; suffixThatNamesAFile makes a subfolder per data tag so that
    // files of one row never meet another's.
    QTemporaryDir m_dir;

private slots:
    void init() { m_settings.clear(); }

    void qtDialogsOpenOverTheirWindow_data()
    {
        QTest::addColumn<OpenDialog>("open");
        // Each row is one of QtDialogs' calls, made over the widget the test passes in.
        QTest::newRow("message") << OpenDialog([](QtDialogs &d, QWidget *over) { d.message(over, QStringLiteral("text"), QStringLiteral("LMRK")); });
        QTest::newRow("prompt") << OpenDialog([](QtDialogs &d, QWidget *over) { d.prompt(over, QStringLiteral("text"), QStringLiteral("LMRK"), {}); });
        QTest::newRow("question") << OpenDialog([](QtDialogs &d, QWidget *over) { d.confirm(over, QStringLiteral("text"), QStringLiteral("LMRK")); });
        QTest::newRow("choice") << OpenDialog(
            [](QtDialogs &d, QWidget *over) { d.choose(over, QStringLiteral("text"), QStringLiteral("LMRK"), {QStringLiteral("A")}); });
        QTest::newRow("save") << OpenDialog([](QtDialogs &d, QWidget *over) { d.saveFileName(over, {QStringLiteral("All (*)")}, Dialogs::Replace::Ask); });
        QTest::newRow("open") << OpenDialog([](QtDialogs &d, QWidget *over) { d.openFileName(over, {QStringLiteral("All (*)")}); });
    }
    void qtDialogsOpenOverTheirWindow()
    {
        QFETCH(OpenDialog, open);
        QWidget main;
        // A second top-level window owned by main, so a dialog parented on the asking window can
        // be told from one parented on the main window.
        QWidget browser(&main, Qt::Window);
        main.show();
        browser.show();
        QWidget *parent = nullptr;
        bool opened = false;
        // Queued before the blocking call, this fires inside the dialog's modal loop. If no modal
        // dialog runs a loop, the timer has not fired when open returns, and opened stays false.
        QTimer::singleShot(0, &browser, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            opened = dialog != nullptr;
            if (dialog != nullptr) {
                parent = dialog->parentWidget();
                // Closing the dialog ends its loop so that open returns.
                dialog->close();
            }
        });
        QtDialogs dialogs;
        open(dialogs, &browser);
        QVERIFY(opened);
        // The parent must be the window that asked, not the main window that owns it.
        QCOMPARE(parent, &browser);
    }

    // A prompt or a question that quotes instrument text shows it as typed, never as markup.
    void qtDialogsShowPlainText_data()
    {
        QTest::addColumn<OpenDialog>("open");
        // The text carries tags that a label in rich-text mode would render as bold rather than
        // show.
        const QString text = QStringLiteral("Delete download 3 of <b>LR-1</b>?");
        QTest::newRow("prompt") << OpenDialog([text](QtDialogs &d, QWidget *over) { d.prompt(over, text, QStringLiteral("LMRK"), {}); });
        QTest::newRow("question") << OpenDialog([text](QtDialogs &d, QWidget *over) { d.confirm(over, text, QStringLiteral("LMRK")); });
    }
    void qtDialogsShowPlainText()
    {
        QFETCH(OpenDialog, open);
        QWidget over;
        over.show();
        QStringList formats;
        QTimer::singleShot(0, &over, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (dialog == nullptr)
                return;
            // Records the format of every label quoting the tagged text. Exactly one "plain" is
            // expected, so the quote shown twice or shown as markup both fail.
            for (const QLabel *label : dialog->findChildren<QLabel *>()) {
                if (label->text().contains(QStringLiteral("<b>LR-1</b>")))
                    formats << (label->textFormat() == Qt::PlainText ? QStringLiteral("plain") : QStringLiteral("markup"));
            }
            dialog->close();
        });
        QtDialogs dialogs;
        open(dialogs, &over);
        QCOMPARE(formats, QStringList{QStringLiteral("plain")});
    }

    // Qt's save dialog, given the name of a file that exists: it asks before it takes it,
    // unless told to replace silently.
    void qtSaveDialogAsksBeforeReplacing_data()
    {
        QTest::addColumn<Dialogs::Replace>("replace");
        QTest::addColumn<QStringList>("seen");
        // With Ask, the answer No to the question leaves the dialog open. With Silently, Enter on
        // the existing name closes it at once.
        QTest::newRow("ask") << Dialogs::Replace::Ask << QStringList{"asked about kept.csv", "No", "still open"};
        QTest::newRow("silently") << Dialogs::Replace::Silently << QStringList{"closed"};
    }
    void qtSaveDialogAsksBeforeReplacing()
    {
        QFETCH(Dialogs::Replace, replace);
        QFETCH(QStringList, seen);
        const QString existing = m_dir.filePath(QStringLiteral("kept.csv"));
        // Known bytes, compared at the end: choosing a name must leave the file as it was.
        QVERIFY(writeFile(existing, "earlier\r\n"));
        QWidget over;
        over.show();
        QStringList happened;
        QTimer::singleShot(0, &over, [&] {
            // qobject_cast gives null for any other modal widget, and the test then records
            // nothing, so the comparison fails.
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            // The question, when one comes, is answered No.
            QTimer::singleShot(0, &over, [&] {
                // Queued before Enter is pressed, this runs inside the question box's loop that
                // the key press starts.
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (box == nullptr)
                    return;
                // Records a fixed label when the question names the file, else the box's own text,
                // so a mismatch shows what was asked.
                happened << (box->text().contains(QStringLiteral("kept.csv")) ? QStringLiteral("asked about kept.csv") : box->text());
                happened << QStringLiteral("No");
                box->button(QMessageBox::No)->click();
            });
            // Typed in the file name field, and Enter.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // The object name Qt's own file dialog gives its name field; without that field
            // nothing is typed and nothing recorded.
            if (name == nullptr)
                return;
            name->setText(existing);
            QTest::keyClick(name, Qt::Key_Return);
            // Still visible after Enter means the dialog kept the name back after No; reject ends
            // its loop, so saveFileName returns empty.
            if (dialog->isVisible()) {
                happened << QStringLiteral("still open");
                dialog->reject();
            } else {
                happened << QStringLiteral("closed");
            }
        });
        QtDialogs dialogs;
        // Starts at a new name in the same folder with a CSV filter; the row decides how an
        // existing name is treated.
        const QString chosen = dialogs.saveFileName(&over, {QStringLiteral("CSV (*.csv)")}, replace, nullptr, m_dir.filePath(QStringLiteral("new.csv")));
        QCOMPARE(happened, seen);
        // After No the call returns an empty string; replacing silently returns the existing path.
        QCOMPARE(chosen, replace == Dialogs::Replace::Ask ? QString() : existing);
        QCOMPARE(fileBytes(existing), QByteArray("earlier\r\n"));
    }

    // A name typed without a suffix is asked about as typed; the suffix added afterwards
    // may name a file that exists, which is then asked about once more.
    void suffixThatNamesAFile_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("existing"); // written before, "earlier"
        QTest::addColumn<bool>("yes");         // the answer to a question
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("written"); // empty: nothing written
        // Typing "kept" makes the command add ".csv", giving the existing kept.csv, so the
        // question comes; answered No, nothing is written.
        QTest::newRow("Export CSV..., kept") << Command::ExportCsv << "kept" << "kept.csv" << false << true << "";
        QTest::newRow("Export CSV..., replaced") << Command::ExportCsv << "kept" << "kept.csv" << true << true << "kept.csv";
        QTest::newRow("Export CSV..., a new name") << Command::ExportCsv << "fresh" << "kept.csv" << false << false << "fresh.csv";
        // Typed with its suffix, the name was already asked about in the dialog itself, so no
        // second question comes.
        QTest::newRow("Export CSV..., typed whole") << Command::ExportCsv << "kept.csv" << "kept.csv" << false << false << "kept.csv";
        QTest::newRow("Export PDF..., kept") << Command::ExportPdf << "kept" << "kept.pdf" << false << true << "";
        QTest::newRow("Export PDF..., a new name") << Command::ExportPdf << "fresh" << "kept.pdf" << false << false << "fresh.pdf";
        QTest::newRow("Save Image..., kept") << Command::SaveImage << "kept" << "kept.png" << false << true << "";
        QTest::newRow("Save Image..., replaced") << Command::SaveImage << "kept" << "kept.png" << true << true << "kept.png";
        // Save... passes Replace::Silently, so kept.txt is replaced without a question.
        QTest::newRow("Save..., as it always was") << Command::Save << "kept" << "kept.txt" << false << false << "kept.txt";
    }
    void suffixThatNamesAFile()
    {
        QFETCH(Command, command);
        QFETCH(QString, typed);
        QFETCH(QString, existing);
        QFETCH(bool, yes);
        QFETCH(bool, asked);
        QFETCH(QString, written);
        // A folder per data tag, so one row's written file never counts as another's existing one.
        const QDir folder(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        QVERIFY(writeFile(folder.filePath(existing), "earlier"));

        WindowRig rig;
        showALog(rig);
        // Main window for most commands; for Save Image... the plot window, found after the plot
        // action's background work has ended.
        QWidget *asking = rig.window.get();
        if (command == Command::SaveImage) {
            rig->plotAction()->trigger();
            WindowRig::awaitArchiveWork();
            asking = rig->findChild<PlotWindow *>();
            QVERIFY(asking != nullptr);
        }
        // Scripted answers for every dialog the command may open: the choice, the save name and
        // the replace question.
        rig.dialogs.choiceAnswer = 0; // Export CSV...: all logs
        rig.dialogs.saveAnswer = folder.filePath(typed);
        rig.dialogs.confirmAnswer = yes;
        if (command == Command::SaveImage)
            static_cast<PlotWindow *>(asking)->saveButton()->click();
        else
            (command == Command::Save ? rig->mnuSave : command == Command::ExportPdf ? rig->exportPdfAction() : rig->exportCsvAction())->trigger();
        WindowRig::awaitArchiveWork(); // a report reads the limits first

        // Only Save... hands the dialog Replace::Silently; every other command asks.
        QCOMPARE(rig.dialogs.saveReplace, command == Command::Save ? Dialogs::Replace::Silently : Dialogs::Replace::Ask);
        // Recorded questions take the form "title|text", with the path in native separators.
        const QString question = QStringLiteral("LMRK|%1 already exists. Replace it?").arg(QDir::toNativeSeparators(folder.filePath(existing)));
        // Only replace questions count; other questions the command asks are left out by the
        // filter.
        QCOMPARE(rig.dialogs.questions.filter(QStringLiteral("already exists")), asked ? QStringList{question} : QStringList{});
        // At least one dialog came up, and each one over the window whose action asked.
        QVERIFY(!rig.dialogs.over.isEmpty());
        for (QWidget *over : std::as_const(rig.dialogs.over))
            QCOMPARE(over, asking);
        // A file not chosen for writing keeps its earlier bytes.
        if (written != existing)
            QCOMPARE(fileBytes(folder.filePath(existing)), QByteArray("earlier"));
        // Nothing written leaves the existing file as the folder's only file.
        if (written.isEmpty()) {
            QCOMPARE(folder.entryList(QDir::Files), QStringList{existing});
            return;
        }
        const QByteArray bytes = fileBytes(folder.filePath(written));
        // Each format is recognised by how it starts: the CSV header, the PDF and PNG file
        // signatures, and the saved datalog header.
        QVERIFY(bytes.startsWith(command == Command::ExportCsv   ? QByteArray("serial")
                                 : command == Command::ExportPdf ? QByteArray("%PDF-")
                                 : command == Command::SaveImage ? QByteArray("\x89PNG")
                                                                 : QByteArray("Loftmere Handheld Saved Datalog file")));
    }
};

// Builds the application and runs each private slot, with each test's data function first.
QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
