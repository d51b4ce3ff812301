/*
 * Checks that a screen reader can use the program's windows and reach them from the keyboard. A
 * recursive walk over Qt's accessibility interfaces sorts every operable object into named and
 * unnamed. Each data row builds one window or dialog, walks it and lists the names that must be
 * found. Modal dialogs are walked from a zero-delay timer that fires inside their own event loop
 * and then closes them. Other tests drive the keyboard through Tab order, the menu bar and the
 * file list, each starting from settings that init has emptied.
 */
#include "WindowRig.h"
#include "window/ArchiveBrowser.h"
#include "window/SignDialog.h"
#include "window/ArchiveSettingsDialog.h"
#include "window/PlotWindow.h"
#include "window/StatisticsWindow.h"
#include "window/PortChooser.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

using namespace lmrk::store;
using namespace lmrk::window;
using lmrk::drawing::PlotData;

namespace {

// What a screen reader finds in a window: every object a user operates, by name, and
// those of them that have no name to be announced by.
struct AccessibleTree
{
    // Names of operable nodes in walk order, trimmed; duplicates are kept.
    QStringList named;
    // One entry per operable node without a name: its role path from the top window, then its
    // class in parentheses, or "item" when the node has no QObject.
    QStringList unnamed;
};

// Roles a user operates; nodes of any other role, such as labels or groups, are walked through but
// never counted or required to have a name.
bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

// Depth first, each node before its children, so named keeps the order of the accessibility tree;
// a null or invalid node ends only its own branch.
void walk(QAccessibleInterface *node, const QString &path, AccessibleTree &tree)
{
    if (node == nullptr || !node->isValid())
        return;
    // The role's enumerator key, such as Button or EditableText, which is what the failure
    // messages and the path show.
    const QString role = QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(node->role()));
    const QString name = node->text(QAccessible::Name).trimmed();
    // Under a path "/Client", an unnamed button gives "/Client/Button" and one named OK gives
    // "/Client/Button OK".
    const QString here = path + QLatin1Char('/') + role + (name.isEmpty() ? QString() : QLatin1Char(' ') + name);
    if (isInteractive(node->role())) {
        if (name.isEmpty())
            tree.unnamed << here + QStringLiteral(" (") + QString::fromLatin1(node->object() ? node->object()->metaObject()->className() : "item") + QLatin1Char(')');
        else
            tree.named << name;
    }
    // A combo box's drop-down list is the combo box itself to a screen reader.
    if (node->role() == QAccessible::ComboBox)
        return;
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), here, tree);
}

AccessibleTree treeOf(QWidget *window)
{
    AccessibleTree tree;
    // The window's own interface is the root; the path starts empty, so every path begins with a
    // slash.
    walk(QAccessible::queryAccessibleInterface(window), QString(), tree);
    return tree;
}

// The tree of the modal dialog that `open` shows; the dialog is closed once walked.
AccessibleTree treeOfModal(const std::function<void()> &open)
{
    AccessibleTree tree;
    // The timer can only fire once open() runs a modal event loop; it walks the active modal
    // dialog and closes it, which ends that loop. If no modal widget is active then, tree stays
    // empty and the row's required names fail.
    QTimer::singleShot(0, [&tree] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog == nullptr)
            return;
        tree = treeOf(dialog);
        dialog->close();
    });
    // Blocks until the dialog is closed; tree, captured by reference, is filled by then.
    open();
    return tree;
}

using WindowTree = std::function<AccessibleTree()>;

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private:
    // Built before any test runs, so settings and data folders point into a temporary folder for
    // the whole run; init empties them before each test.
    TempSettings m_settings;

    // Sends `key` where a user's key goes: to the open menu, or else to the focus.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // QTest::keyClick delivers straight to the widget it is given, so an open menu, which
        // takes the keys, must be chosen here in place of the focus widget.
        QWidget *target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
        // On failure QVERIFY returns from press only; the failure is recorded, but the calling
        // test goes on.
        QVERIFY(target != nullptr);
        QTest::keyClick(target, key, modifiers);
    }

private slots:
    void init() { m_settings.clear(); }

    // Every window and dialog of the program, with names its walk must find: a new window
    // is one more row.
    void everyInteractiveObjectIsNamed_data()
    {
        // Each row carries a function, not a finished tree, so the window is built and destroyed
        // while the test function runs.
        QTest::addColumn<WindowTree>("tree");
        QTest::addColumn<QStringList>("mustFind");
        // The rig lives only inside the lambda; the returned tree holds strings, so nothing points
        // into the destroyed window.
        QTest::newRow("main window") << WindowTree([] {
            WindowRig rig;
            rig->show();
            return treeOf(rig.window.get());
        }) << QStringList{"File", "Open...", "Save...", "Export CSV...", "Export PDF...", "Settings", "Choose Port...", "Exit", "Data",
                          "Copy Current Log", "Copy All Logs", "Plot Current Log", "Archive...", "Help", "About LMRK",
                          "Copy Diagnostics",
                          "Sync LoftReader", "Downloaded log files", "Entries of the chosen log file", "Transfer status",
                          "Read Datalog(s)"};
        // The real QtDialogs, so the walk sees the dialog Qt actually builds.
        QTest::newRow("port prompt") << WindowTree([] {
            QtDialogs dialogs;
            return treeOfModal([&] { dialogs.prompt(nullptr, QStringLiteral("Set COM Port number"), QStringLiteral("LMRK"), QStringLiteral("1")); });
        }) << QStringList{"Set COM Port number", "OK", "Cancel"};
        QTest::newRow("message box") << WindowTree([] {
            QtDialogs dialogs;
            return treeOfModal([&] { dialogs.message(nullptr, QStringLiteral("Copied to Clipboard"), QStringLiteral("LMRK")); });
        }) << QStringList{"OK"};
        QTest::newRow("save dialog") << WindowTree([] {
            QtDialogs dialogs;
            // Only the first filter is required, the one the filter box starts on, since walk does
            // not enter a combo box's list.
            return treeOfModal([&] { dialogs.saveFileName(nullptr, {QStringLiteral("Text Files(*.txt)"), QStringLiteral("Data Files (*.dat)")}, Dialogs::Replace::Ask); });
        }) << QStringList{"Text Files(*.txt)", "Save", "Cancel"};
        QTest::newRow("port chooser") << WindowTree([] {
            FedPorts ports;
            // Positional fields follow the member order SamplePorts names; the empty last one is
            // the by-id path.
            ports.ports = {{QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART"),
                            QStringLiteral("FTDI"), QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("A50285BI"), {}}};
            lmrk::link::PortSetting inUse;
            inUse.device = QStringLiteral("/dev/ttyUSB0");
            PortChooser chooser(ports, inUse);
            chooser.show();
            return treeOf(&chooser);
        }) << QStringList{"Serial ports", "Device", "OK", "Cancel"};
        QTest::newRow("archive browser") << WindowTree([] {
            ScriptedDialogs dialogs;
            ArchiveBrowser browser(dialogs);
            browser.show();
            return treeOf(&browser);
        }) << QStringList{"Settings...", "Instrument", "From", "From date", "Until", "Until date", "Refresh", "Downloads",
                          "Files of the chosen download", "Open", "Export...", "Delete", "Sign..."};
        QTest::newRow("sign") << WindowTree([] {
            SignDialog sign(QStringLiteral("download 12 of LR-04711, 2026-12-12 14:03"), QStringLiteral("reviewer"), nullptr);
            sign.show();
            return treeOf(&sign);
        }) << QStringList{"reviewed", "Reason", "Password of reviewer", "Sign", "Cancel"};
        QTest::newRow("archive settings") << WindowTree([] {
            ScriptedDialogs dialogs;
            ArchiveSettingsDialog settings(dialogs, nullptr);
            settings.show();
            return treeOf(&settings);
        }) << QStringList{"This PC only", "SQLite file", "Browse...", "Host", "Port", "Database", "User", "Test", "Test answer", "OK", "Cancel"};
        QTest::newRow("plot") << WindowTree([] {
            ScriptedDialogs dialogs;
            PlotWindow plot({{PlotData{QStringLiteral("File 1, 05/03/2006"), {{1, 20.5}, {2, 21.0}, {3, 20.75}}, false, 0, {}}}, {1}}, {0}, {},
                            dialogs);
            plot.show();
            return treeOf(&plot);
        }) << QStringList{"Logs", "By entry number", "Reset Zoom", "Save Image...", "Close"};
        QTest::newRow("statistics") << WindowTree([] {
            ScriptedDialogs dialogs;
            SystemClipboard clipboard;
            LogStore store;
            store.addFile().LoggedOn = QStringLiteral("05/03/2006");
            StatisticsWindow statistics(store, 1, QStringLiteral("LR-04711"), {}, dialogs, clipboard);
            statistics.show();
            return treeOf(&statistics);
        }) << QStringList{"Own limits (else the default)", "Lower:", "Upper:", "Statistics of all files", "Save Limits", "Copy", "Close"};
    }
    void everyInteractiveObjectIsNamed()
    {
        QFETCH(WindowTree, tree);
        QFETCH(QStringList, mustFind);
        // Builds and walks the row's window now.
        const AccessibleTree found = tree();
        // Every required name must be present; further named objects are allowed.
        for (const QString &name : mustFind)
            QVERIFY2(found.named.contains(name), qPrintable(name + QStringLiteral(" not found among ") + found.named.join(QStringLiteral(", "))));
        // Then no operable object may lack a name; the message lists the path of each that does.
        QVERIFY2(found.unnamed.isEmpty(), qPrintable(QStringLiteral("without a name: ") + found.unnamed.join(QStringLiteral("; "))));
    }

    // Tab goes through the browser's controls in the order they are seen, new ones included.
    void archiveBrowserFromTheKeyboard()
    {
        ScriptedDialogs dialogs;
        ArchiveBrowser browser(dialogs);
        browser.show();
        const QList<QWidget *> expected{browser.settingsButton, browser.serialFilter, browser.fromEnabled, browser.fromDate, browser.untilEnabled,
                                        browser.untilDate,    browser.refreshButton, browser.downloadList, browser.fileList,
                                        browser.openButton,   browser.exportButton, browser.deleteButton, browser.signButton};
        QList<QWidget *> order;
        // Follows Qt's focus chain from the settings button, collecting only the expected widgets
        // until as many are found as expected.
        for (QWidget *w = browser.settingsButton; order.size() < expected.size(); w = w->nextInFocusChain()) {
            // A full lap back to the start ends the walk even if some were never met, so the
            // compare below reports them and the loop cannot run forever.
            if (w == browser.settingsButton && !order.isEmpty())
                break;
            if (expected.contains(w))
                order << w;
            // Every expected widget must take Tab focus, else the chain's order would not be what
            // Tab does; the message names the widget.
            QVERIFY2(w->focusPolicy() & Qt::TabFocus || !expected.contains(w), qPrintable(w->objectName()));
        }
        // Equal lists mean the same widgets in the same order.
        QCOMPARE(order, expected);
    }

    // The walk itself finds what has no name, also deep inside a window.
    void walkFindsAControlWithoutAName()
    {
        // Two unnamed controls one level down and a named one on top: named keeps only the
        // caption, unnamed keeps path, role and class.
        QWidget window;
        auto *group = new QWidget(&window);
        new QPushButton(group);
        new QLineEdit(group);
        new QPushButton(QStringLiteral("Named"), &window);
        const AccessibleTree found = treeOf(&window);
        QCOMPARE(found.named, QStringList{"Named"});
        QCOMPARE(found.unnamed.size(), 2);
        // First and last follow walk order: the group comes before the named button, and within it
        // the button before the line edit.
        QVERIFY(found.unnamed.first().endsWith(QStringLiteral("/Button (QPushButton)")));
        QVERIFY(found.unnamed.last().endsWith(QStringLiteral("/EditableText (QLineEdit)")));
    }

    // Controls without a caption of their own, and those whose caption does not say what
    // they do, say it to a screen reader.
    void controlsSayWhatTheyDo()
    {
        WindowRig rig;
        for (QWidget *control : std::initializer_list<QWidget *>{rig->lSerial, rig->lDate, rig->lTime, rig->Command1,
                                                                  rig->lHeaders, rig->LData, rig->List1, rig->b_readDatalog}) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(control);
            QVERIFY2(!node->text(QAccessible::Description).isEmpty(), control->metaObject()->className());
        }
        // The progress bar is checked by its name instead, the text announced for it.
        QCOMPARE(QAccessible::queryAccessibleInterface(rig->ProgressBar1)->text(QAccessible::Name), QStringLiteral("Download progress"));
    }

    // The menus have no access keys, so the menu bar is reached the way the desktop offers:
    // Alt alone, or F10. The arrow keys then lead to File, Settings, and Enter chooses it.
    void menuBarFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Alt") << int(Qt::Key_Alt);
        QTest::newRow("F10") << int(Qt::Key_F10);
    }
    void menuBarFromTheKeyboard()
    {
        QFETCH(int, key);
        WindowRig rig;
        rig->show();
        // Keys reach the window only once it is active; the focus must start on the read button so
        // that each key below has a known target.
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        QCOMPARE(QApplication::focusWidget(), rig->b_readDatalog);

        if (key == Qt::Key_Alt) {
            // A bare Alt press and release, with no other key between; the press carries
            // AltModifier as a real Alt press does.
            QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
            QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt);
        } else {
            press(Qt::Key_F10);
        }
        // File is the menu bar's first action and must be the active one after the key.
        QAction *file = rig->menuBar()->actions().constFirst();
        QCOMPARE(rig->menuBar()->activeAction(), file);

        // An empty answer for the port prompt that Settings shows, so the scripted prompt returns
        // an empty string.
        rig.dialogs.answers << QString();
        const QList<QAction *> items = file->menu()->actions();
        // Down is pressed until Settings is active, at most once per item, so a missing Settings
        // fails the compare below and the loop cannot run forever.
        for (qsizetype i = 0; i < items.size() && file->menu()->activeAction() != rig->mnuSettings; ++i)
            press(Qt::Key_Down);
        QCOMPARE(file->menu()->activeAction(), rig->mnuSettings);
        press(Qt::Key_Return);
        // Choosing Settings must show the port prompt, recorded as title|message|proposed.
        QCOMPARE(rig.dialogs.prompts, QStringList{"LMRK|Set COM Port number|1"});
        // Choosing an item must also close the menu, leaving no popup open.
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
    }

    // Enter in the file list does what a double-click does.
    void enterShowsTheChosenFile()
    {
        WindowRig rig;
        LogStore &store = rig->store();
        // File 1 gets one entry and file 2 two, so the number of entry lines tells which file is
        // shown.
        for (qint16 number : {qint16(1), qint16(2)}) {
            LogFile &file = store.addFile();
            file.FileNr = number;
            file.LoggedOn = QStringLiteral("05/03/2006");
            for (int j = 1; j <= number; ++j) {
                LogEntry &entry = store.addEntry();
                entry.Nr = qint16(j);
                // Stamps 12:01 and 12:02.
                entry.Stamp = QStringLiteral("12:0%1").arg(j);
                entry.Reading = 20.5f;
            }
        }
        rig->Update_Datalogs();
        rig->show();
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        // One Tab moves the focus from the read button to the file list.
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), rig->lHeaders);

        // The focus lands on the first line without choosing it; the arrows choose.
        press(Qt::Key_Down);
        // Down from the first line chooses file 2; Return must show it as a double-click does,
        // with its two entries.
        press(Qt::Key_Return);
        QCOMPARE(rig->SelectedFile, qint16(2));
        QCOMPARE(WindowRig::lines(rig->LData).size(), 2);

        press(Qt::Key_Up);
        // The keypad's Enter comes with KeypadModifier, as a real keypad sends it, and must act as
        // Return does.
        press(Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(rig->SelectedFile, qint16(1));
        // The entry line is the stamp padded to 15 characters, then reading and entry number after
        // tabs.
        QCOMPARE(WindowRig::lines(rig->LData), QStringList{QStringLiteral("12:01          \t20.5\t1")});
    }
};

// The moc include supplies the meta-object whose private slots QTest runs as the test functions.
QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
