/*
 * Tests how serial ports are described, matched to a stored device, stored under a COM number, and
 * picked in the port chooser dialog. The free functions (describe, usbIds, preferredDevice,
 * comNumber, isPort, resolveByIdPaths, storeChoice) are checked directly with sample ports. The
 * chooser is opened through the window's Choose Port action on a WindowRig whose port list each
 * test sets, and later replaces to act out plugging and unplugging. init clears the settings
 * before each test, and results are read straight from QSettings: "Ports/COMn" holds a COM
 * number's device and "LMRK/COM" the current number. Simulated instruments supply real
 * pseudo-terminals wherever a path must exist on disk.
 */
#include "DownloadRig.h"
#include "SamplePorts.h"
#include "link/PortSetting.h"
#include "ports/PortSource.h"
#include "window/PortChooser.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using lmrk::ports::PortInfo;
using lmrk::window::PortChooser;

namespace {

// Returns a copy with the by-id path emptied, so the port is stored and matched by its system
// location. The argument is taken by value, so the sample it came from is untouched.
PortInfo withoutById(PortInfo port)
{
    port.byIdPath.clear();
    return port;
}

// A pseudo-terminal as the system would list it.
PortInfo portOf(const SimulatedInstrument &sim, const QString &description = QString())
{
    PortInfo port;
    // portName is only the last path component of the device, while systemLocation keeps the full
    // path. No by-id path or USB ids are set, so such a port is always stored by its device path.
    port.portName = QFileInfo(sim.devicePath()).fileName();
    port.systemLocation = sim.devicePath();
    port.description = description;
    return port;
}

// The same adapter after a replug that the system numbered anew.
PortInfo renumbered(PortInfo port, const QString &name)
{
    // Name and location change together while byIdPath and the ids stay, e.g. "ttyUSB2" gives
    // "/dev/ttyUSB2".
    port.portName = name;
    port.systemLocation = QStringLiteral("/dev/") + name;
    return port;
}

} // namespace

class PortsTest : public QObject
{
    Q_OBJECT

private:
    // Cleared by init before every test function and data row, so a COM mapping or number stored
    // by one test cannot leak into the next.
    TempSettings m_settings;

    static QString setting(const QString &key)
    {
        // Reads the raw store rather than going through the application's settings class, so tests
        // see exactly what was written. A missing key gives an empty string.
        return QSettings(QStringLiteral("LMRK"), QStringLiteral("LMRK")).value(key).toString();
    }

    // The chooser that File, Choose Port... opened over the window, shown.
    static PortChooser *openChooser(WindowRig &rig)
    {
        // The window is shown before the action fires. The chooser is then looked up among the
        // window's children. Null is returned if there is none or it never gets exposed, and every
        // caller checks this with QVERIFY.
        rig->show();
        rig->choosePortAction->trigger();
        auto *chooser = rig->findChild<PortChooser *>();
        if (chooser != nullptr && !QTest::qWaitForWindowExposed(chooser))
            return nullptr;
        return chooser;
    }

    static QTableWidget *table(PortChooser *chooser) { return chooser->findChild<QTableWidget *>(); }
    static QLabel *noPortsNote(PortChooser *chooser) { return chooser->findChild<QLabel *>(QStringLiteral("noPorts")); }
    static QPushButton *button(PortChooser *chooser, QDialogButtonBox::StandardButton which)
    {
        // Takes the first button box under the chooser. The result is null if that box lacks the
        // requested button.
        return chooser->findChild<QDialogButtonBox *>()->button(which);
    }

    // Each row of the table as its cells joined by "|".
    static QStringList rows(PortChooser *chooser)
    {
        // Flattening each row to one string lets a whole table be compared in a single QCOMPARE.
        // An empty cell shows as nothing between bars, e.g. a row with no in-use mark starts with
        // "|".
        QTableWidget *t = table(chooser);
        QStringList out;
        for (int row = 0; row < t->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < t->columnCount(); ++column)
                cells << t->item(row, column)->text();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    static int selectedRow(PortChooser *chooser)
    {
        const QList<QTableWidgetItem *> selected = table(chooser)->selectedItems();
        // Returns -1 when nothing is selected. Otherwise it uses the row of the first selected
        // item.
        return selected.isEmpty() ? -1 : selected.first()->row();
    }

    static void clickRow(PortChooser *chooser, int row)
    {
        QTableWidget *t = table(chooser);
        // visualItemRect is in viewport coordinates, so the click goes to the viewport at the
        // centre of the row's first cell.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(row, 0)).center());
    }

private slots:
    void init() { m_settings.clear(); }

    void portText_data()
    {
        QTest::addColumn<PortInfo>("port");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ids");
        // describe joins location, description and "vendor:product" with ", " and leaves out empty
        // parts. usbIds is empty unless both ids are present, as the vendor-only row shows.
        QTest::newRow("adapter") << samples::ftdiAdapter() << "/dev/ttyUSB0, FT232R USB UART, 0403:6001" << "0403:6001";
        QTest::newRow("built-in") << samples::builtIn() << "/dev/ttyS0" << "";
        PortInfo noDescription = samples::cp210xAdapter();
        noDescription.description.clear();
        QTest::newRow("no description") << noDescription << "/dev/ttyUSB1, 10c4:ea60" << "10c4:ea60";
        PortInfo vendorOnly = samples::ftdiAdapter();
        vendorOnly.productId.clear();
        QTest::newRow("vendor only") << vendorOnly << "/dev/ttyUSB0, FT232R USB UART" << "";
    }
    void portText()
    {
        QFETCH(PortInfo, port);
        QFETCH(QString, text);
        QFETCH(QString, ids);
        QCOMPARE(lmrk::ports::describe(port), text);
        QCOMPARE(lmrk::ports::usbIds(port), ids);
    }

    void portListText()
    {
        // Each port's text is joined with "; ". An empty list gives an empty string rather than a
        // separator.
        QCOMPARE(lmrk::ports::describe(QList{samples::ftdiAdapter(), samples::builtIn(), samples::cp210xAdapter()}),
                 QStringLiteral("/dev/ttyUSB0, FT232R USB UART, 0403:6001; /dev/ttyS0; "
                                "/dev/ttyUSB1, CP2102 USB to UART Bridge Controller, 10c4:ea60"));
        QCOMPARE(lmrk::ports::describe(QList<PortInfo>{}), QString());
    }

    void choiceToStore_data()
    {
        QTest::addColumn<PortInfo>("port");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("com");
        // preferredDevice takes the by-id path when one exists, else the system location.
        // comNumber reads the digits after "COM" in the port name: "COM7" gives 7, while a bare
        // "COM" gives no value, which value_or turns into 0.
        QTest::newRow("by-id path preferred") << samples::ftdiAdapter() << samples::ftdiAdapter().byIdPath << 0;
        QTest::newRow("device without one") << samples::builtIn() << "/dev/ttyS0" << 0;
        PortInfo windows;
        windows.portName = QStringLiteral("COM7");
        windows.systemLocation = QStringLiteral("\\\\.\\COM7");
        QTest::newRow("Windows port") << windows << "\\\\.\\COM7" << 7;
        windows.portName = QStringLiteral("COM");
        QTest::newRow("COM without a number") << windows << "\\\\.\\COM7" << 0;
    }
    void choiceToStore()
    {
        QFETCH(PortInfo, port);
        QFETCH(QString, device);
        QFETCH(int, com);
        QCOMPARE(lmrk::ports::preferredDevice(port), device);
        QCOMPARE(lmrk::ports::comNumber(port).value_or(0), qint16(com));
    }

    void storedChoiceGoesUnderTheCurrentCom_data()
    {
        QTest::addColumn<PortInfo>("port");
        QTest::addColumn<QString>("stored");
        QTest::newRow("by-id path") << samples::ftdiAdapter() << samples::ftdiAdapter().byIdPath;
        QTest::newRow("device") << withoutById(samples::cp210xAdapter()) << "/dev/ttyUSB1";
    }
    void storedChoiceGoesUnderTheCurrentCom()
    {
        QFETCH(PortInfo, port);
        QFETCH(QString, stored);
        lmrk::settings::UserSettings settings;
        // Stores the preferred device under COM 3, and deviceName reads it back. The check on
        // "LMRK/COM" shows that storing a device does not set the current COM number.
        lmrk::link::storeChoice(settings, 3, port);
        QCOMPARE(setting(QStringLiteral("Ports/COM3")), stored);
        QCOMPARE(lmrk::link::deviceName(3, settings), stored);
        QVERIFY(!QSettings(QStringLiteral("LMRK"), QStringLiteral("LMRK")).contains(QStringLiteral("LMRK/COM")));
    }

    void portNamedByPathLinkOrName()
    {
        QTemporaryDir dir;
        // A pseudo-terminal is a real device file, so the link made below resolves to something
        // that exists.
        const SimulatedInstrument sim{SimScenario{}};
        const PortInfo pty = portOf(sim);
        const QString link = dir.filePath(QStringLiteral("COM1"));
        QVERIFY(QFile::link(sim.devicePath(), link));

        // A port matches its device path, a link resolving to it, its bare port name, or its by-id
        // path. A nonexistent path, another device, or an empty string never match.
        QVERIFY(lmrk::ports::isPort(pty, sim.devicePath()));
        QVERIFY(lmrk::ports::isPort(pty, link));
        QVERIFY(lmrk::ports::isPort(pty, pty.portName));
        QVERIFY(lmrk::ports::isPort(samples::ftdiAdapter(), samples::ftdiAdapter().byIdPath));
        QVERIFY(!lmrk::ports::isPort(pty, dir.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(!lmrk::ports::isPort(samples::ftdiAdapter(), QStringLiteral("/dev/ttyUSB1")));
        QVERIFY(!lmrk::ports::isPort(samples::builtIn(), QString()));
    }

    void byIdLinksResolveToTheirDevice()
    {
        // Two real devices (pseudo-terminals) and a by-id folder of relative links, as udev makes them.
        const SimulatedInstrument first{SimScenario{}};
        const SimulatedInstrument second{SimScenario{}};
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("serial/by-id")));
        const QString byId = dir.filePath(QStringLiteral("serial/by-id"));
        const QString linkName = QStringLiteral("usb-Loftmere_LoftReader_0042-if00-port0");
        // The link target is relative to the by-id folder, so resolution must start from that
        // folder and not the working directory.
        QVERIFY(QFile::link(QDir(byId).relativeFilePath(first.devicePath()), QDir(byId).filePath(linkName)));
        // A dangling link in the folder must be passed over without disturbing the other links.
        QVERIFY(QFile::link(QStringLiteral("../../gone"), QDir(byId).filePath(QStringLiteral("usb-dangling-if00"))));

        QList<PortInfo> ports{portOf(first), portOf(second), withoutById(samples::ftdiAdapter())}; // no ttyUSB0 here
        // Only a port whose device some link in the folder points to gains a by-id path. The
        // second pseudo-terminal and the adapter with no device here stay empty.
        lmrk::ports::resolveByIdPaths(ports, byId);
        QCOMPARE(ports[0].byIdPath, QDir(byId).filePath(linkName));
        QCOMPARE(lmrk::ports::preferredDevice(ports[0]), QDir(byId).filePath(linkName));
        QCOMPARE(ports[1].byIdPath, QString());
        QCOMPARE(ports[2].byIdPath, QString());

        // Resolving against a folder that does not exist keeps the by-id path already found
        // instead of clearing it.
        lmrk::ports::resolveByIdPaths(ports, dir.filePath(QStringLiteral("missing")));
        QCOMPARE(ports[0].byIdPath, QDir(byId).filePath(linkName));
    }

    void chooserListsThePortsWithTheOneInUseSelected_data()
    {
        // mapped is what COM1 is set to before the window opens, and selected is the row expected
        // to be marked. An empty mapped leaves COM1 unset, which the test expects to mean
        // /dev/ttyS0 in row 2.
        QTest::addColumn<QString>("mapped");
        QTest::addColumn<int>("selected");
        QTest::newRow("by-id path") << samples::cp210xAdapter().byIdPath << 1;
        QTest::newRow("device") << "/dev/ttyUSB1" << 1;
        QTest::newRow("default ttyS0") << "" << 2;
        // A device the search does not find (a mapped pseudo-terminal, a link of the
        // user's own) is listed after the others, marked and selected.
        QTest::newRow("not found") << "/dev/ttyACM3" << 3;
    }
    void chooserListsThePortsWithTheOneInUseSelected()
    {
        QFETCH(QString, mapped);
        QFETCH(int, selected);
        if (!mapped.isEmpty())
            m_settings.mapCom(1, mapped);
        WindowRig rig;
        rig.ports.ports = {samples::ftdiAdapter(), samples::cp210xAdapter(), samples::builtIn()};
        PortChooser *chooser = openChooser(rig);
        QVERIFY(chooser);
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Choose Port"));
        // Seven cells per row, with the in-use mark first and the device second. The two adapters
        // end with their by-id path, and the built-in port has only its device.
        QStringList expected{"|/dev/ttyUSB0|FT232R USB UART|FTDI|0403:6001|A1B2C3D4|" + samples::ftdiAdapter().byIdPath,
                             "|/dev/ttyUSB1|CP2102 USB to UART Bridge Controller|Silicon Labs|10c4:ea60|0001|"
                                 + samples::cp210xAdapter().byIdPath,
                             "|/dev/ttyS0|||||"};
        // A mapped device absent from the search is appended as a fourth row, with a note in the
        // description cell.
        if (selected == 3)
            expected << "|/dev/ttyACM3|Not found by the port search (a pseudo-terminal or a link?)||||";
        // The mark fills the empty first cell, e.g. "|/dev/ttyUSB1|..." becomes "in
        // use|/dev/ttyUSB1|...".
        expected[selected].prepend(QStringLiteral("in use"));
        QCOMPARE(rows(chooser), expected);
        QCOMPARE(selectedRow(chooser), selected);
        // The field shows the stored text unchanged, so a stored by-id path stays a by-id path.
        // With nothing stored it falls back to /dev/ttyS0.
        QCOMPARE(chooser->deviceField()->text(), mapped.isEmpty() ? QStringLiteral("/dev/ttyS0") : mapped);
        QVERIFY(button(chooser, QDialogButtonBox::Ok)->isEnabled());
        QVERIFY(table(chooser)->isVisible());
        QVERIFY(!noPortsNote(chooser)->isVisible());
        QCOMPARE(chooser->findChild<QLabel *>(QStringLiteral("comNote"))->text(),
                 QStringLiteral("OK stores the device as COM1, the port that downloads and the clock synchronisation open "
                                "(File, Settings chooses the COM number)."));

        // OK as it opened keeps the port as it is.
        QTest::mouseClick(button(chooser, QDialogButtonBox::Ok), Qt::LeftButton);
        // OK without any change stores the same device again rather than replacing a by-id path
        // with the row's device.
        QCOMPARE(rig->link().port().device, mapped.isEmpty() ? QStringLiteral("/dev/ttyS0") : mapped);
    }

    // A link of the user's own to a listed device marks that device's row as in use.
    void linkToAListedPortMarksIt()
    {
        QTemporaryDir dir;
        // An empty ordinary file stands in for a device, so a link can point at something that
        // exists.
        const QString device = dir.filePath(QStringLiteral("ttyLR0"));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString link = dir.filePath(QStringLiteral("loftreader"));
        QVERIFY(QFile::link(device, link));
        // COM1 stores the link itself, not the file it points to.
        m_settings.mapCom(1, link);
        PortInfo port;
        port.portName = QStringLiteral("ttyLR0");
        port.systemLocation = device;
        WindowRig rig;
        rig.ports.ports = {samples::ftdiAdapter(), port};
        PortChooser *chooser = openChooser(rig);
        QVERIFY(chooser);
        QCOMPARE(rows(chooser).size(), 2);
        // The link resolves to the listed file, so its row is marked and no extra not-found row
        // appears; the count stays 2.
        QCOMPARE(rows(chooser)[1], "in use|" + device + "|||||");
        QCOMPARE(selectedRow(chooser), 1);
        QCOMPARE(chooser->deviceField()->text(), link);
        QCOMPARE(chooser->chosen()->systemLocation, link); // the link is kept, not replaced by its target
    }

    void typedDeviceIsStored_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("selected");
        QTest::newRow("a device nobody lists") << "/dev/ttyACM7" << -1;
        QTest::newRow("a listed device, as typed") << "/dev/ttyUSB1" << 1;
    }
    void typedDeviceIsStored()
    {
        QFETCH(QString, typed);
        QFETCH(int, selected);
        {
            lmrk::settings::UserSettings settings;
            // The inner scope ends this UserSettings object before the window is built, after it
            // has set the current COM number to 4.
            lmrk::link::storePortNumber(settings, 4);
        }
        WindowRig rig;
        rig.ports.ports = {samples::ftdiAdapter(), samples::cp210xAdapter()};
        QPointer<PortChooser> chooser = openChooser(rig);
        QVERIFY(chooser);
        QVERIFY(chooser->findChild<QLabel *>(QStringLiteral("comNote"))->text().startsWith(QStringLiteral("OK stores the device as COM4,")));
        QLineEdit *field = chooser->deviceField();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // An empty field disables OK, so an empty device can never be stored.
        QVERIFY(!button(chooser, QDialogButtonBox::Ok)->isEnabled());
        QTest::keyClicks(field, typed);
        // Typing a listed device selects its row, while an unlisted one leaves nothing selected.
        QCOMPARE(selectedRow(chooser), selected);
        QVERIFY(button(chooser, QDialogButtonBox::Ok)->isEnabled());
        // The list read again leaves what was typed as it is.
        rig.ports.ports = {samples::cp210xAdapter(), samples::ftdiAdapter()};
        // QTRY waits for the chooser to read the swapped list, in which ttyUSB1 is now first.
        QTRY_COMPARE(table(chooser)->item(0, 1)->text(), QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(field->text(), typed);
        // A selection follows its device to its new row 0. An unlisted device stays unselected.
        QCOMPARE(selectedRow(chooser), selected < 0 ? -1 : 0);

        QTest::mouseClick(button(chooser, QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(setting(QStringLiteral("Ports/COM4")), typed);
        QCOMPARE(rig->link().port().device, typed);
        // OK closes the chooser and it is deleted, which the QPointer sees as null.
        QTRY_VERIFY(chooser.isNull());
    }

    void deviceTextsShownAsTheyAre()
    {
        PortInfo odd = samples::ftdiAdapter();
        // The description contains markup characters that must not be interpreted in either the
        // cell or the tooltip.
        odd.description = QStringLiteral("<b>Loft</b> & <i>cable</i>");
        WindowRig rig;
        rig.ports.ports = {odd};
        PortChooser *chooser = openChooser(rig);
        QVERIFY(chooser);
        const QTableWidgetItem *item = table(chooser)->item(0, 2);
        QCOMPARE(item->text(), odd.description);
        // The tooltip is parsed as rich text. Getting the description back as plain text shows
        // that the markup was escaped, not rendered.
        QTextDocument tip;
        tip.setHtml(item->toolTip());
        QCOMPARE(tip.toPlainText(), odd.description);
    }

    void chooserFollowsPortsComingAndGoing()
    {
        WindowRig rig;
        rig.ports.ports = {samples::ftdiAdapter(), samples::builtIn()};
        PortChooser *chooser = openChooser(rig);
        QVERIFY(chooser);
        QCOMPARE(selectedRow(chooser), 1); // COM1 is /dev/ttyS0 until chosen
        clickRow(chooser, 0);
        // Clicking a row that has a by-id path puts that path, not the device, into the field.
        QCOMPARE(chooser->deviceField()->text(), samples::ftdiAdapter().byIdPath);

        // Another adapter plugged in ahead of it: the selection stays on its port.
        rig.ports.ports = {samples::cp210xAdapter(), samples::ftdiAdapter(), samples::builtIn()};
        // QTRY waits for the chooser to pick up the new list.
        QTRY_COMPARE(table(chooser)->rowCount(), 3);
        QCOMPARE(table(chooser)->item(0, 1)->text(), QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(selectedRow(chooser), 1);

        // The chosen adapter pulled out: nothing is selected; the device stays chosen.
        rig.ports.ports = {samples::cp210xAdapter(), samples::builtIn()};
        QTRY_COMPARE(table(chooser)->rowCount(), 2);
        QCOMPARE(selectedRow(chooser), -1);
        QCOMPARE(chooser->deviceField()->text(), samples::ftdiAdapter().byIdPath);

        // Plugged in again and numbered anew: the same by-id path, so it is selected again.
        rig.ports.ports = {samples::cp210xAdapter(), renumbered(samples::ftdiAdapter(), QStringLiteral("ttyUSB2")),
                           samples::builtIn()};
        QTRY_COMPARE(table(chooser)->rowCount(), 3);
        QCOMPARE(table(chooser)->item(1, 1)->text(), QStringLiteral("/dev/ttyUSB2"));
        QCOMPARE(selectedRow(chooser), 1);
        QVERIFY(button(chooser, QDialogButtonBox::Ok)->isEnabled());
    }

    void chooserWithNoPortsSaysWhatToCheck()
    {
        WindowRig rig;
        PortChooser *chooser = openChooser(rig);
        QVERIFY(chooser);
        // Only the port in use, which the search did not find.
        QCOMPARE(rows(chooser), QStringList{"in use|/dev/ttyS0|Not found by the port search (a pseudo-terminal or a link?)||||"});
        QLabel *note = noPortsNote(chooser);
        QVERIFY(note->isVisible());
        // Plain text keeps the quotes and "$USER" in the note literal.
        QCOMPARE(note->textFormat(), Qt::PlainText);
        QCOMPARE(note->text(), QStringLiteral("No serial ports were found. Check that the LoftReader's cable is plugged "
                                              "in at both ends; a USB serial adapter appears here within a second of "
                                              "plugging it in. To open a port your user must be in the dialout group: "
                                              "run \"sudo usermod -aG dialout $USER\" and log in again."));

        rig.ports.ports = {samples::ftdiAdapter()};
        QTRY_VERIFY(!note->isVisible());
        // Two rows: the new adapter plus the unfound in-use /dev/ttyS0.
        QCOMPARE(table(chooser)->rowCount(), 2);
    }

    void okStoresTheChoiceForTheCurrentCom_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("stored");
        QTest::newRow("by-id path") << 1 << samples::cp210xAdapter().byIdPath;
        QTest::newRow("device") << 2 << "/dev/ttyS0";
    }
    void okStoresTheChoiceForTheCurrentCom()
    {
        QFETCH(int, row);
        QFETCH(QString, stored);
        {
            lmrk::settings::UserSettings settings;
            // COM 3 becomes current, and its mapping to the first adapter's by-id path is why row
            // 0 starts selected.
            lmrk::link::storePortNumber(settings, 3);
        }
        m_settings.mapCom(3, samples::ftdiAdapter().byIdPath);
        WindowRig rig;
        rig.ports.ports = {samples::ftdiAdapter(), samples::cp210xAdapter(), samples::builtIn()};
        QPointer<PortChooser> chooser = openChooser(rig);
        QVERIFY(chooser);
        QCOMPARE(selectedRow(chooser), 0);
        clickRow(chooser, row);
        QCOMPARE(selectedRow(chooser), row);
        QTest::mouseClick(button(chooser, QDialogButtonBox::Ok), Qt::LeftButton);

        QCOMPARE(setting(QStringLiteral("Ports/COM3")), stored);
        // OK also records the current COM number, and the link switches to it.
        QCOMPARE(setting(QStringLiteral("LMRK/COM")), QStringLiteral("3"));
        QCOMPARE(rig->link().portNumber(), qint16(3));
        QCOMPARE(rig->link().port().device, stored);
        // Only the current COM's key is written; COM1 gets no entry.
        QVERIFY(!QSettings(QStringLiteral("LMRK"), QStringLiteral("LMRK")).contains(QStringLiteral("Ports/COM1")));
        QTRY_VERIFY(chooser.isNull());
    }

    void cancelStoresNothing()
    {
        WindowRig rig;
        rig.ports.ports = {samples::ftdiAdapter(), samples::builtIn()};
        QPointer<PortChooser> chooser = openChooser(rig);
        QVERIFY(chooser);
        clickRow(chooser, 0);
        QCOMPARE(selectedRow(chooser), 0);
        QTest::mouseClick(button(chooser, QDialogButtonBox::Cancel), Qt::LeftButton);
        QTRY_VERIFY(chooser.isNull());
        // Cancel leaves the store without any key, and the link keeps COM number 1.
        QCOMPARE(QSettings(QStringLiteral("LMRK"), QStringLiteral("LMRK")).allKeys(), QStringList());
        QCOMPARE(rig->link().portNumber(), qint16(1));
    }

    void chosenPortIsTheOneDownloadsUse()
    {
        SimScenario scenario;
        scenario.paced = false;
        scenario.listing = scenarioFile(QStringLiteral("two-files.txt"));
        const SimulatedInstrument sim(scenario);
        WindowRig rig;
        rig.ports.ports = {samples::builtIn(), portOf(sim, QStringLiteral("LoftReader cable"))};
        PortChooser *chooser = openChooser(rig);
        QVERIFY(chooser);
        QCOMPARE(selectedRow(chooser), 0); // COM1 is /dev/ttyS0 until chosen
        // A double-click through the window system, as a person's comes.
        QTableWidget *t = table(chooser);
        // The double-click goes through the window handle, at the cell centre mapped from viewport
        // to chooser coordinates. It stores the row as COM1 without OK being pressed.
        QTest::mouseDClick(chooser->windowHandle(), Qt::LeftButton, {},
                           t->viewport()->mapTo(chooser, t->visualItemRect(t->item(1, 0)).center()));
        // The pseudo-terminal has no by-id path, so its device path is what gets stored.
        QCOMPARE(setting(QStringLiteral("Ports/COM1")), sim.devicePath());

        // The download opens whatever COM1 now holds, so success proves the chosen port was used.
        rig->b_readDatalog->click();
        QVERIFY2(WindowRig::lines(rig->List1).contains(QStringLiteral("2 files downloaded.")),
                 qPrintable(WindowRig::lines(rig->List1).join(QLatin1Char('\n'))));
    }

    void missingPortInTheWindowNamesTheFedPorts_data()
    {
        QTest::addColumn<bool>("download");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("download") << true << "Data transfer error: ";
        QTest::newRow("clock sync") << false << "Opening of COM port failed: ";
    }
    void missingPortInTheWindowNamesTheFedPorts()
    {
        QFETCH(bool, download);
        QFETCH(QString, prefix);
        // COM1 points at a path that does not exist, so both download and clock sync fail to open
        // it.
        m_settings.mapCom(1, QStringLiteral("/dev/lmrk-no-such-port"));
        WindowRig rig;
        rig.ports.ports = {samples::ftdiAdapter()};
        (download ? rig->b_readDatalog : rig->Command1)->click();
        const QString settingsFile = lmrk::settings::UserSettings().fileName();
        // The message names the COM number and its device, lists the found ports as describe
        // writes them, and gives the settings file's path.
        const QString expected = prefix
            + QStringLiteral("COM1 (/dev/lmrk-no-such-port) does not exist; found: /dev/ttyUSB0, FT232R USB UART, "
                             "0403:6001. Choose the port with File, Choose Port... or set the device of COM1 under "
                             "Ports/COM1 in %1")
                  .arg(settingsFile);
        const QStringList status = WindowRig::lines(rig->List1);
        QVERIFY2(status.contains(expected), qPrintable(status.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(PortsTest)
#include "tst_ports.moc"
