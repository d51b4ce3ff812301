/*
 * Shows the statistics of one log beside a StatisticsTable of all files, together with fields for
 * the instrument's own limits and for the default limits. The constructor fills the fields from
 * the LimitsRead it is given (fillLimits) and counts the statistics against the limits for the
 * serial (showStatistics). Save Limits validates the fields (limitsOf), keeps only what differs
 * from the limits in force, asks for a reason, and hands the changes to the archive worker
 * (setInArchive). When the worker answers, its LimitsRead replaces m_limits and both fill steps
 * run again, so the fields, the source text and every count follow what the archive now holds.
 */
#include "StatisticsWindow.h"

#include "ArchiveLimits.h"
#include "StatisticsTable.h"
#include "WindowServices.h"
#include "analysis/StatisticsText.h"
#include "archive/Worker.h"
#include "exchange_formats/LogTimes.h"
#include "text/Failure.h"
#include "text/TextRules.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSize>
#include <QVBoxLayout>
#include <cmath>
#include <tuple>

namespace lmrk::window {

namespace {

const QString kTitle = QStringLiteral("LMRK");

QString limitText(const std::optional<double> &value)
{
    // A missing limit becomes an empty field, which the "none" placeholder then shows. A present
    // value is narrowed to float before text::singleToText formats it in the user's locale.
    return value ? text::singleToText(float(*value), analysis::userLocale()) : QString();
}

// Who set `set` and when, for the window.
QString setByText(const QString &what, const archive::LimitsSet &set)
{
    // The UTC time is converted to local time and written as year-month-day hours:minutes. The
    // reason follows after a colon only when one was given.
    QString text = QStringLiteral("%1 set by %2 on %3 (%4), %5").arg(what, set.role, set.host, set.user,
                                                                  QLocale().toString(set.utc.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm")));
    if (!set.reason.isEmpty())
        text += QStringLiteral(": ") + set.reason;
    return text;
}

// The text is plain so that archive and instrument text shows literally, and selectable so that
// the user can copy it.
QLabel *plainLabel(const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

StatisticsWindow::StatisticsWindow(const store::LogStore &store, std::optional<qsizetype> shown, const QString &serial,
                                   const archive::LimitsRead &limits, Dialogs &dialogs, Clipboard &clipboard, QWidget *parent)
    : QWidget(parent, Qt::Window), m_store(store), m_shown(shown), m_serial(serial), m_limits(limits), m_dialogs(dialogs),
      m_clipboard(clipboard)
{
    // Closing the window deletes it, so no caller may use a pointer to it after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("LMRK Log Statistics") + (serial.isEmpty() ? QString() : QStringLiteral(": ") + serial));

    auto *layout = new QVBoxLayout(this);
    auto *shownBox = new QGroupBox(shown ? QStringLiteral("Log shown in the entry view")
                                         : QStringLiteral("No log is shown in the entry view"));
    m_shownForm = new QFormLayout(shownBox);
    const QStringList columns = analysis::statisticsColumns();
    // One label for each column, in the order of statisticsColumns(). shownValue() and
    // showStatistics() find a label by that position.
    for (const QString &column : columns) {
        m_shownValues << plainLabel();
        m_shownForm->addRow(column + QLatin1Char(':'), m_shownValues.constLast());
    }
    // The log's own figures beside those of all files, each figure on a row of its own
    // in both.
    auto *figures = new QHBoxLayout;
    figures->addWidget(shownBox, 0, Qt::AlignTop);
    auto *allFiles = new QVBoxLayout;
    allFiles->addWidget(new QLabel(QStringLiteral("All files:")));
    m_table = new StatisticsTable;
    m_table->setAccessibleName(QStringLiteral("Statistics of all files"));
    // The stretch factor gives the table all the spare width; the form of the shown log keeps only
    // its own size.
    allFiles->addWidget(m_table, 1);
    figures->addLayout(allFiles, 1);
    layout->addLayout(figures, 1);

    auto *limitsRow = new QHBoxLayout;
    auto *ownBox = new QGroupBox(serial.isEmpty() ? QStringLiteral("This instrument (serial number not known)")
                                                  : QStringLiteral("Limits of %1").arg(serial));
    auto *ownForm = new QFormLayout(ownBox);
    m_own = new QCheckBox(QStringLiteral("Own limits (else the default)"));
    m_lower = new QLineEdit;
    m_upper = new QLineEdit;
    ownForm->addRow(m_own);
    ownForm->addRow(QStringLiteral("Lower:"), m_lower);
    ownForm->addRow(QStringLiteral("Upper:"), m_upper);
    // Without a serial the own-limits group is disabled, and saveLimits() ignores its fields as
    // well.
    ownBox->setEnabled(!serial.isEmpty());
    auto *defaultBox = new QGroupBox(QStringLiteral("Default for all instruments"));
    auto *defaultForm = new QFormLayout(defaultBox);
    m_defaultLower = new QLineEdit;
    m_defaultUpper = new QLineEdit;
    defaultForm->addRow(QStringLiteral("Lower:"), m_defaultLower);
    defaultForm->addRow(QStringLiteral("Upper:"), m_defaultUpper);
    for (QLineEdit *edit : {m_lower, m_upper, m_defaultLower, m_defaultUpper})
        edit->setPlaceholderText(QStringLiteral("none"));
    limitsRow->addWidget(ownBox);
    limitsRow->addWidget(defaultBox);
    layout->addLayout(limitsRow);
    m_source = plainLabel();
    m_source->setWordWrap(true);
    m_source->setAccessibleName(QStringLiteral("Where the limits come from"));
    layout->addWidget(m_source);
    // fillLimits() also sets these fields directly, because setChecked() emits toggled only when
    // the state actually changes. While limits cannot be set the box itself is disabled, so this
    // handler cannot enable the fields.
    connect(m_own, &QCheckBox::toggled, this, [this](bool on) {
        m_lower->setEnabled(on);
        m_upper->setEnabled(on);
    });

    auto *buttons = new QHBoxLayout;
    m_saveLimits = new QPushButton(QStringLiteral("Save Limits"));
    m_saveLimits->setAccessibleDescription(QStringLiteral("Sets the limits in the archive for every PC, with a reason, and counts "
                                                          "the readings outside them"));
    m_copy = new QPushButton(QStringLiteral("Copy"));
    m_copy->setAccessibleDescription(QStringLiteral("Puts the table of all files on the clipboard as tab-separated text"));
    m_close = new QPushButton(QStringLiteral("Close"));
    m_close->setAccessibleDescription(QStringLiteral("Closes the statistics (Esc, Ctrl+W)"));
    buttons->addWidget(m_saveLimits);
    buttons->addStretch();
    buttons->addWidget(m_copy);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    connect(m_saveLimits, &QPushButton::clicked, this, &StatisticsWindow::saveLimits);
    connect(m_copy, &QPushButton::clicked, this, &StatisticsWindow::copy);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    // Esc and Ctrl+W close the window just as the Close button does.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);

    fillLimits();
    showStatistics();
    // Every figure of every file in sight, the table's size hint being the whole table.
    resize(sizeHint().expandedTo(QSize(900, 600)));
}

QString StatisticsWindow::shownValue(const QString &column) const
{
    const qsizetype at = analysis::statisticsColumns().indexOf(column);
    // A name that is not among the columns gives an empty string.
    return at < 0 ? QString() : m_shownValues.value(at)->text();
}

void StatisticsWindow::showStatistics()
{
    // The limits are taken from m_limits for this serial, so after a save the counts follow the
    // archive's answer rather than the edited fields.
    const analysis::Limits limits = m_limits.limitsFor(m_serial);
    m_table->setStatistics(analysis::downloadStatistics(m_store, limits));
    // With no shown slot, or no file in that slot, cells stays empty and every label is cleared.
    const store::LogFile *file = m_shown ? m_store.file(*m_shown) : nullptr;
    QStringList cells;
    if (file != nullptr) {
        // Slot 0 is given no logged date; every other slot parses one from its LoggedOn text.
        const analysis::FileStatistics shown{*m_shown, file->FileNr, exchange_formats::withoutPadding(file->LoggedOn.text()),
                                             *m_shown == 0 ? std::nullopt : exchange_formats::loggedDate(file->LoggedOn.text()),
                                             analysis::logStatistics(*file, *m_shown, limits)};
        cells = analysis::statisticsCells(shown, analysis::userLocale());
    }
    for (qsizetype i = 0; i < m_shownValues.size(); ++i)
        m_shownValues[i]->setText(cells.value(i));
}

void StatisticsWindow::fillLimits()
{
    const archive::LimitsInForce &inForce = m_limits.inForce;
    const archive::LimitsSet *own = inForce.ownSet(m_serial);
    // Limits can be set only when LimitsRead gives no reason why not; that one flag controls every
    // field and Save Limits.
    const bool editable = m_limits.whyNotSet.isEmpty();
    m_own->setChecked(own != nullptr);
    m_own->setEnabled(editable);
    // The own fields are editable only when their box is checked, which fillLimits() has just done
    // when an own set exists.
    m_lower->setEnabled(editable && own != nullptr);
    m_upper->setEnabled(editable && own != nullptr);
    m_lower->setText(limitText(own ? own->limits.lower : std::nullopt));
    m_upper->setText(limitText(own ? own->limits.upper : std::nullopt));
    // Without a default in force, an empty Limits leaves both default fields blank.
    const analysis::Limits all = inForce.defaults ? inForce.defaults->limits : analysis::Limits{};
    m_defaultLower->setText(limitText(all.lower));
    m_defaultUpper->setText(limitText(all.upper));
    m_defaultLower->setEnabled(editable);
    m_defaultUpper->setEnabled(editable);
    m_saveLimits->setEnabled(editable);

    // The source text lists who set the own limits, then who set the default; "No limits" appears
    // only when neither exists. After these come any notice about the limits and, last, why they
    // cannot be set here. The lines are joined with newlines.
    QStringList source;
    if (own != nullptr)
        source << setByText(QStringLiteral("Limits of %1").arg(m_serial), *own);
    if (inForce.defaults)
        source << setByText(QStringLiteral("Default"), *inForce.defaults);
    if (source.isEmpty())
        source << QStringLiteral("No limits are set in %1.").arg(m_limits.where);
    if (const QString notice = limitsNotice(m_limits); !notice.isEmpty())
        source << notice;
    if (!editable)
        source << QStringLiteral("The limits cannot be set from here: %1.").arg(m_limits.whyNotSet);
    m_source->setText(source.join(QLatin1Char('\n')));
}

std::optional<analysis::Limits> StatisticsWindow::limitsOf(QLineEdit *lower, QLineEdit *upper, const QString &whose)
{
    analysis::Limits limits;
    // Both sides are parsed in one loop, and limit points into limits. An empty field is skipped
    // and leaves that side unset. The user's locale is used, so the text limitText() wrote parses
    // back; in a locale with a decimal comma, "1,5" gives 1.5.
    for (auto [edit, limit, name] : {std::tuple(lower, &limits.lower, QStringLiteral("lower")),
                                     std::tuple(upper, &limits.upper, QStringLiteral("upper"))}) {
        const QString text = edit->text().trimmed();
        if (text.isEmpty())
            continue;
        bool isNumber = false;
        const double value = analysis::userLocale().toDouble(text, &isNumber);
        // A text that the locale parses but that is not finite is refused in the same way. Focus
        // moves to the field at fault.
        if (!isNumber || !std::isfinite(value)) {
            m_dialogs.message(this, QStringLiteral("The %1 limit %2 is not a number: %3. Nothing was saved.").arg(name, whose, text),
                              kTitle);
            edit->setFocus();
            return std::nullopt;
        }
        *limit = value;
    }
    // The check runs only when both sides are set. Lower 5 with upper 3 is refused; lower 3 with
    // upper 3 is kept.
    if (limits.lower && limits.upper && *limits.lower > *limits.upper) {
        m_dialogs.message(this, QStringLiteral("The lower limit %1 is above its upper limit. Nothing was saved.").arg(whose), kTitle);
        lower->setFocus();
        return std::nullopt;
    }
    return limits;
}

void StatisticsWindow::saveLimits()
{
    // The default fields are checked first, so a bad default stops the save before the own fields
    // are read.
    const std::optional<analysis::Limits> all =
        limitsOf(m_defaultLower, m_defaultUpper, QStringLiteral("for all instruments"));
    if (!all)
        return;
    // Own limits are wanted only when there is a serial and its box is checked.
    const bool ownWanted = !m_serial.isEmpty() && m_own->isChecked();
    std::optional<analysis::Limits> mine;
    if (ownWanted) {
        mine = limitsOf(m_lower, m_upper, QStringLiteral("of ") + m_serial);
        if (!mine)
            return;
    }
    // Only what changed becomes an event.
    const archive::LimitsInForce &inForce = m_limits.inForce;
    QList<archive::LimitsChange> changes;
    const analysis::Limits allNow = inForce.defaults ? inForce.defaults->limits : analysis::Limits{};
    // An empty serial marks the change as one to the default limits.
    const auto change = [](const QString &serial, const analysis::Limits &limits, bool cleared) {
        archive::LimitsChange made;
        made.set.serial = serial;
        made.set.limits = limits;
        made.cleared = cleared;
        return made;
    };
    // The new default is marked cleared when any() is false for it.
    if (*all != allNow)
        changes << change({}, *all, !all->any());
    const archive::LimitsSet *own = inForce.ownSet(m_serial);
    // An own set that is new or different is written as it is. When the box is unchecked and an
    // own set exists, that set is cleared. When the own limits are unchanged, nothing is added.
    if (mine && (own == nullptr || own->limits != *mine))
        changes << change(m_serial, *mine, false);
    else if (!ownWanted && own != nullptr)
        changes << change(m_serial, {}, true);
    // When nothing differs, the user is told and is never asked for a reason.
    if (changes.isEmpty()) {
        m_dialogs.message(this, QStringLiteral("These are the limits in force already. Nothing was saved."), kTitle);
        return;
    }
    // The answer is trimmed, so a reason of only spaces is refused just like no reason.
    const QString reason = m_dialogs.prompt(this,
                                            QStringLiteral("Why do the limits change? The reason is kept in the archive with who "
                                                           "changed them and when."),
                                            kTitle, QString()).trimmed();
    if (reason.isEmpty()) {
        m_dialogs.message(this, QStringLiteral("Limits are changed with a reason. Nothing was saved."), kTitle);
        return;
    }
    setInArchive(changes, reason);
}

void StatisticsWindow::setInArchive(const QList<archive::LimitsChange> &changes, const QString &reason)
{
    struct Answer
    {
        archive::LimitsRead read;
        QString failure;
    };
    // The button stays disabled until the answer arrives, which stops a second save from starting
    // while this one runs; fillLimits() then enables it again where limits can be set.
    m_saveLimits->setEnabled(false);
    m_source->setText(QStringLiteral("Setting the limits in %1...").arg(m_limits.where));
    auto *watcher = new QFutureWatcher<Answer>(this);
    connect(watcher, &QFutureWatcher<Answer>::finished, this, [this, watcher] {
        watcher->deleteLater();
        // A cancelled future has no result to read, so the window is left as it is.
        if (watcher->isCanceled())
            return;
        const Answer answer = watcher->result();
        // The archive's answer replaces the limits first, then the fields and the counts are
        // rebuilt from it. Any failure is shown after that, and limitsSaved is emitted whether the
        // save succeeded or not.
        m_limits = answer.read;
        fillLimits();
        showStatistics();
        if (!answer.failure.isEmpty())
            m_dialogs.message(this, QStringLiteral("The limits could not be set: %1").arg(answer.failure), kTitle);
        emit limitsSaved();
    });
    // The settings are read here on the GUI thread. They are captured by value with the changes
    // and the reason, so the worker's function uses nothing of the window.
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    watcher->setFuture(archive::Worker::ofApplication().run<Answer>([settings, changes, reason](const archive::sql::StopCheck &stopped) {
        Answer answer;
        try {
            // The changes are applied in list order, default first and then own. Each setLimits
            // returns what the archive holds, and only the last answer is kept.
            for (const archive::LimitsChange &change : changes)
                answer.read = archive::setLimits(settings, change.set.serial, change.set.limits, change.cleared, reason, stopped);
        } catch (const text::Failure &failure) {
            answer.failure = failure.message();
            // Shows what the archive holds now, whatever of the changes it took.
            answer.read = archive::readLimits(settings, stopped);
        }
        return answer;
    }));
}

void StatisticsWindow::copy()
{
    // The copied text is built from the stored files by tabText(), not read from the cells.
    m_clipboard.setText(m_table->tabText());
    m_dialogs.message(this, QStringLiteral("Copied to Clipboard"), kTitle);
}

} // namespace lmrk::window
