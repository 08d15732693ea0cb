// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"
#include "fancylineedit.h"
#include "filepath.h"

#include <QWidget>

class QPushButton;

namespace Utils {

// A line edit for a path with a browse button, history completion and validation.
class IDEPLATFORM_EXPORT PathChooser : public QWidget
{
    Q_OBJECT
public:
    enum Kind { ExistingDirectory, Directory, File, SaveFile, ExistingCommand, Command, Any };

    explicit PathChooser(QWidget *parent = nullptr);
    ~PathChooser() override;

    void setExpectedKind(Kind kind);
    Kind expectedKind() const { return m_kind; }
    void setPromptDialogTitle(const QString &title);
    QString promptDialogTitle() const { return m_dialogTitle; }
    // Remembers entered paths under the key in the host's settings.
    void setHistoryCompleter(const QString &historyKey, bool restoreLastItemFromHistory = false);
    QString historyCompleterKey() const { return m_historyKey; }

    void setValidationFunction(const FancyLineEdit::ValidationFunction &fn);
    // The chooser's own check for its expected kind: a non-empty path of that kind
    // (for File: an existing file); an empty path is invalid with a message.
    FancyLineEdit::ValidationFunction defaultValidationFunction() const;
    bool isValid() const;
    QString errorMessage() const;

    void setPath(const QString &path);
    QString path() const;
    FilePath filePath() const;
    FancyLineEdit *lineEdit() const { return m_lineEdit; }

signals:
    void validChanged(bool valid);

private:
    void browse();
    bool validatePath(FancyLineEdit *edit, QString *errorMessage) const;
    void addToHistory();

    FancyLineEdit *m_lineEdit = nullptr;
    QPushButton *m_browseButton = nullptr;
    Kind m_kind = ExistingDirectory;
    QString m_dialogTitle;
    QString m_historyKey;
};

} // namespace Utils
