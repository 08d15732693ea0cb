// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "pathchooser.h"

#include "../core/icore.h"

#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringListModel>

namespace Utils {

namespace {

// Keeps the path as the text of one line edit, from which the typed value, the validity and the
// history entries are all derived. The line edit calls back into validatePath, which judges the
// text by the expected kind, and its validity signal is passed on as the chooser's own. Finished
// typing and a choice in the browse dialog both end in addToHistory, which stores the entry under
// the history key and refreshes the completer. Without a key or host settings the history steps do
// nothing.
const char HISTORY_GROUP[] = "CompleterHistory";
const int MAX_HISTORY_ITEMS = 10;

// The history lives in the host's settings; without a host core there is none.
QSettings *historySettings()
{
    return Core::ICore::instance() ? Core::ICore::settings() : nullptr;
}

QStringList readHistory(const QString &key)
{
    QSettings *settings = historySettings();
    if (!settings || key.isEmpty())
        return {};
    // Each beginGroup needs its endGroup before returning, because the settings object is shared
    // and later keys would otherwise land inside this group.
    settings->beginGroup(QLatin1String(HISTORY_GROUP));
    const QStringList items = settings->value(key).toStringList();
    settings->endGroup();
    return items;
}

} // namespace

PathChooser::PathChooser(QWidget *parent)
    : QWidget(parent)
    , m_lineEdit(new FancyLineEdit(this))
    , m_browseButton(new QPushButton(tr("Browse..."), this))
{
    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lineEdit);
    layout->addWidget(m_browseButton);
    setFocusProxy(m_lineEdit);

    connect(m_browseButton, &QPushButton::clicked, this, &PathChooser::browse);
    connect(m_lineEdit, &FancyLineEdit::validChanged, this, &PathChooser::validChanged);
    connect(m_lineEdit, &QLineEdit::editingFinished, this, &PathChooser::addToHistory);
    m_lineEdit->setValidationFunction(defaultValidationFunction());
}

PathChooser::~PathChooser() = default;

void PathChooser::setExpectedKind(Kind kind)
{
    m_kind = kind;
    // The text has not changed, but the same text may be valid for one kind and invalid for
    // another, so it is judged again.
    m_lineEdit->validate();
}

void PathChooser::setPromptDialogTitle(const QString &title)
{
    m_dialogTitle = title;
}

void PathChooser::setHistoryCompleter(const QString &historyKey, bool restoreLastItemFromHistory)
{
    m_historyKey = historyKey;
    const QStringList history = readHistory(historyKey);
    auto completer = new QCompleter(this);
    completer->setModel(new QStringListModel(history, completer));
    completer->setCaseSensitivity(Qt::CaseSensitive);
    // The completer's parent is the chooser, and QLineEdit deletes a replaced completer only when
    // it is the parent itself. Without this line a second call would leave the old one alive until
    // the chooser goes.
    delete m_lineEdit->completer();
    m_lineEdit->setCompleter(completer);
    // The newest entry comes first in the list. It fills an empty field and leaves text that is
    // already there alone.
    if (restoreLastItemFromHistory && m_lineEdit->text().isEmpty() && !history.isEmpty())
        m_lineEdit->setText(history.first());
}

void PathChooser::setValidationFunction(const FancyLineEdit::ValidationFunction &fn)
{
    m_lineEdit->setValidationFunction(fn ? fn : defaultValidationFunction());
}

FancyLineEdit::ValidationFunction PathChooser::defaultValidationFunction() const
{
    // The function captures the chooser, so it must not be called after the chooser is gone. It
    // reads the kind when it runs, so a later setExpectedKind needs no new function.
    return [this](FancyLineEdit *edit, QString *errorMessage) {
        return validatePath(edit, errorMessage);
    };
}

bool PathChooser::isValid() const
{
    return m_lineEdit->isValid();
}

QString PathChooser::errorMessage() const
{
    return m_lineEdit->errorMessage();
}

void PathChooser::setPath(const QString &path)
{
    m_lineEdit->setText(QDir::toNativeSeparators(path));
}

QString PathChooser::path() const
{
    return filePath().toString();
}

FilePath PathChooser::filePath() const
{
    return FilePath::fromUserInput(m_lineEdit->text());
}

void PathChooser::browse()
{
    // An existing directory opens itself and other text opens its parent: "/tmp/new/a.txt" starts
    // in "/tmp/new" when it is no directory. An empty field leaves the start directory to the
    // dialog.
    const FilePath current = filePath();
    QString startDir;
    if (current.isDir())
        startDir = current.toString();
    else if (!current.isEmpty())
        startDir = QFileInfo(current.toString()).absolutePath();

    QString chosen;
    switch (m_kind) {
    case ExistingDirectory:
    case Directory:
        chosen = QFileDialog::getExistingDirectory(this, m_dialogTitle, startDir);
        break;
    case SaveFile:
        chosen = QFileDialog::getSaveFileName(this, m_dialogTitle, startDir);
        break;
    case File:
    case ExistingCommand:
    case Command:
    case Any:
        chosen = QFileDialog::getOpenFileName(this, m_dialogTitle, startDir);
        break;
    }
    // A cancelled dialog returns an empty string and leaves the field as it was. Setting text from
    // code does not emit editingFinished, so the history has to be updated here.
    if (!chosen.isEmpty()) {
        setPath(chosen);
        addToHistory();
    }
}

bool PathChooser::validatePath(FancyLineEdit *edit, QString *errorMessage) const
{
    auto fail = [errorMessage](const QString &message) {
        if (errorMessage)
            *errorMessage = message;
        return false;
    };

    // The text is checked in the same cleaned form that filePath() returns, so the verdict applies
    // to the path callers receive. A null edit counts as empty text.
    const FilePath path = FilePath::fromUserInput(edit ? edit->text() : QString());
    if (path.isEmpty())
        return fail(tr("The path must not be empty."));
    const QString shown = path.toUserOutput();

    switch (m_kind) {
    case ExistingDirectory:
        if (!path.exists())
            return fail(tr("The path \"%1\" does not exist.").arg(shown));
        if (!path.isDir())
            return fail(tr("The path \"%1\" is not a directory.").arg(shown));
        break;
    case Directory:
        // A directory that does not exist yet is accepted; an existing path of another type is
        // not.
        if (path.exists() && !path.isDir())
            return fail(tr("The path \"%1\" is not a directory.").arg(shown));
        break;
    case File:
        if (!path.exists())
            return fail(tr("The path \"%1\" does not exist.").arg(shown));
        if (!path.isFile())
            return fail(tr("The path \"%1\" is not a file.").arg(shown));
        break;
    case SaveFile: {
        // The file itself may exist or not, but its folder must: "/tmp/out.txt" passes if /tmp is
        // a directory and /tmp/out.txt is not.
        if (path.isDir())
            return fail(tr("The path \"%1\" is not a file.").arg(shown));
        const QString folder = QFileInfo(path.toString()).absolutePath();
        if (!QFileInfo(folder).isDir())
            return fail(tr("The directory \"%1\" does not exist.")
                            .arg(QDir::toNativeSeparators(folder)));
        break;
    }
    case ExistingCommand: {
        if (!path.exists())
            return fail(tr("The path \"%1\" does not exist.").arg(shown));
        const QFileInfo info(path.toString());
        if (!info.isFile() || !info.isExecutable())
            return fail(tr("The path \"%1\" is not an executable file.").arg(shown));
        break;
    }
    case Command: {
        const QFileInfo info(path.toString());
        // Text with a slash names one particular file, which must be executable. A bare name such
        // as "make" is searched for in the PATH directories instead.
        const bool found = path.toString().contains(QLatin1Char('/'))
                               ? info.isFile() && info.isExecutable()
                               : !QStandardPaths::findExecutable(path.toString()).isEmpty();
        if (!found)
            return fail(tr("The program \"%1\" could not be found.").arg(shown));
        break;
    }
    case Any:
        break;
    }
    return true;
}

void PathChooser::addToHistory()
{
    // The entry is stored as typed apart from outer blanks, so "~/a" keeps its tilde.
    const QString entry = m_lineEdit->text().trimmed();
    QSettings *settings = historySettings();
    if (m_historyKey.isEmpty() || entry.isEmpty() || !settings)
        return;
    QStringList history = readHistory(m_historyKey);
    // Removing before prepending moves a repeated entry to the front: a, b, c followed by c gives
    // c, a, b. An eleventh distinct entry pushes out the oldest.
    history.removeAll(entry);
    history.prepend(entry);
    while (history.size() > MAX_HISTORY_ITEMS)
        history.removeLast();
    settings->beginGroup(QLatin1String(HISTORY_GROUP));
    settings->setValue(m_historyKey, history);
    settings->endGroup();
    // The completer works on its own copy of the list, so it is given the new one to offer the
    // entry at once.
    if (QCompleter *completer = m_lineEdit->completer()) {
        if (auto model = qobject_cast<QStringListModel *>(completer->model()))
            model->setStringList(history);
    }
}

} // namespace Utils
