// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "settings.h"

#include <core/ioptionspage.h>
#include <utils/id.h>

#include <QPointer>

#include <functional>

namespace Tavorin {
namespace Internal {

class OptionsDialog;

// A settings page of the category "W.Yor.1": creates its widget on first use and reports
// applied changes against its own copy of the settings.
class OptionsPage : public Core::IOptionsPage
{
    Q_OBJECT
public:
    using WidgetCreator = std::function<OptionsDialog *()>;

    OptionsPage(const QString &displayName, Utils::Id id, const Settings &settings,
                const WidgetCreator &creator, QObject *parent = nullptr);

    void setSettings(const Settings &settings);

    QWidget *widget() override;
    void apply() override;

signals:
    void settingsChanged(Tavorin::Internal::Settings settings);

private:
    WidgetCreator widgetCreator;
    QPointer<OptionsDialog> dialog;
    Settings settingsCopy;
};

} // namespace Internal
} // namespace Tavorin
