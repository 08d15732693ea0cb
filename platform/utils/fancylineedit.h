// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"

#include <QLineEdit>
#include <QPalette>

#include <functional>

namespace Utils {

// A line edit with an optional validation function; invalid text is shown in red and
// the error message becomes the tool tip.
class IDEPLATFORM_EXPORT FancyLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    using ValidationFunction = std::function<bool(FancyLineEdit *edit, QString *errorMessage)>;

    explicit FancyLineEdit(QWidget *parent = nullptr);
    ~FancyLineEdit() override;

    void setValidationFunction(const ValidationFunction &fn);
    static ValidationFunction defaultValidationFunction(); // accepts any text

    bool isValid() const { return m_valid; }
    QString errorMessage() const { return m_errorMessage; }
    void validate();

signals:
    void validChanged(bool valid);

private:
    ValidationFunction m_validationFunction;
    bool m_valid = true;
    QString m_errorMessage;
    QString m_savedToolTip;
    QPalette m_savedPalette;
};

} // namespace Utils
