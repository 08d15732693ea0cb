// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "optionspage.h"
#include "constants.h"
#include "optionsdialog.h"
#include "pluginicon.h"

#include <QCoreApplication>

namespace Tavorin {
namespace Internal {

namespace {

// Backs a settings page whose widget is made on demand. widget() creates it and fills it from
// settingsCopy; apply() compares what the widget gives back with that copy and emits
// settingsChanged only on a difference. The widget is held by a QPointer, so after it is deleted
// elsewhere the next widget() call creates another.
const char CATEGORY_CONTEXT[] = "Tavorin::Internal::TavorinPane";
const char CATEGORY_NAME[] = QT_TRANSLATE_NOOP("Tavorin::Internal::TavorinPane", "Push Notifications");

} // namespace

OptionsPage::OptionsPage(const QString &displayName, Utils::Id id, const Settings &settings,
                         const WidgetCreator &creator, QObject *parent)
    : Core::IOptionsPage(parent, true)
    , widgetCreator(creator)
{
    setSettings(settings);
    setId(id);
    setDisplayName(displayName);
    setCategory(Utils::Id(Constants::SETTINGS_CATEGORY));
    setCategoryIcon(PLUGIN_ICON);
    setDisplayCategory(QCoreApplication::translate(CATEGORY_CONTEXT, CATEGORY_NAME));
}

void OptionsPage::setSettings(const Settings &settings)
{
    settingsCopy = settings;
}

QWidget *OptionsPage::widget()
{
    if (dialog)
        return dialog;
    // An empty factory throws std::bad_function_call, as calling any empty function does.
    dialog = widgetCreator();
    if (dialog)
        dialog->setSettings(settingsCopy);
    return dialog;
}

void OptionsPage::apply()
{
    if (!dialog)
        return;
    const Settings settings = dialog->settings();
    if (settings != settingsCopy) {
        // The copy is replaced before the signal goes out, so an apply() without further edits
        // finds no difference and reports nothing.
        settingsCopy = settings;
        dialog->setSettings(settingsCopy);
        emit settingsChanged(settingsCopy);
    }
}

} // namespace Internal
} // namespace Tavorin
