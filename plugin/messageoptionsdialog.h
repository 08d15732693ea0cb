// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "optionsdialog.h"

namespace Tavorin {
namespace Internal {

namespace Ui { class MessageOptionsDialog; }

// The "Message Defaults" page: category, priority, data, title, action, image and sound.
class MessageOptionsDialog : public OptionsDialog
{
    Q_OBJECT
public:
    explicit MessageOptionsDialog(QWidget *parent = nullptr);
    ~MessageOptionsDialog() override;

    void setSettings(const Settings &settings) override;
    Settings settings() const override;

private:
    Ui::MessageOptionsDialog *ui = nullptr;
};

} // namespace Internal
} // namespace Tavorin
