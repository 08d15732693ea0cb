// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "messageoptionsdialog.h"
#include "ui_messageoptionsdialog.h"
#include "pluginicon.h"

#include <core/icore.h>

namespace Tavorin {
namespace Internal {

// Carries the message defaults between a Settings record and the page's editors: setSettings()
// fills the editors and settings() reads them back. Both handle the same seven fields, so an
// editor added to one needs its line in the other, or its value is not shown or not kept. The
// notification's application id and message have no editor here.
MessageOptionsDialog::MessageOptionsDialog(QWidget *parent)
    : OptionsDialog(parent)
    , ui(new Ui::MessageOptionsDialog)
{
    ui->setupUi(this);
}

MessageOptionsDialog::~MessageOptionsDialog()
{
    delete ui;
}

void MessageOptionsDialog::setSettings(const Settings &settings)
{
    const Notification &notification = settings.notification;
    ui->categorySpinBox->setValue(notification.category);
    ui->prioritySpinBox->setValue(notification.priority);
    ui->dataLineEdit->setText(notification.data);
    ui->titleLineEdit->setText(notification.title);
    ui->actionLineEdit->setText(notification.action);
    ui->imageLineEdit->setText(notification.image);
    ui->soundLineEdit->setText(notification.sound);
}

Settings MessageOptionsDialog::settings() const
{
    Settings settings;
    // What is stored comes first and the editors overwrite their seven fields, so that the rest of
    // the returned record keeps what load() read.
    settings.load(Core::ICore::settings());
    Notification &notification = settings.notification;
    notification.category = ui->categorySpinBox->value();
    notification.priority = ui->prioritySpinBox->value();
    notification.data = ui->dataLineEdit->text();
    notification.title = ui->titleLineEdit->text();
    notification.action = ui->actionLineEdit->text();
    notification.image = ui->imageLineEdit->text();
    notification.sound = ui->soundLineEdit->text();
    return settings;
}

} // namespace Internal
} // namespace Tavorin
