// The settings menu's switches for what the window asks the server for: the new-version check
// and the advertisement. Switched off, neither is asked for again, and what was shown goes.
#include "ui/mainwindow.h"

#include "ui_support/messageboxes.h"
#include "server/onlinesettings.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QMenu>

#include <functional>

void MainWindow::setupOnlineSettings(QMenu* settings)
{
    // A build without server requests has nothing to switch.
    if (!online_settings::builtIn())
        return;
    settings->addSeparator();
    // One checkable entry: `store` keeps the choice; `switchedOff` takes away what was shown.
    const auto addSwitch = [this, settings](const QString& text, const char* name, bool on,
                                            const std::function<bool(bool)>& store,
                                            const std::function<void()>& switchedOff) {
        QAction* action = settings->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        action->setChecked(on);
        connect(action, &QAction::toggled, this, [this, action, store, switchedOff](bool checked) {
            if (!store(checked)) {
                const QSignalBlocker quiet(action);
                action->setChecked(!checked);   // the settings file still has the old choice
                showWarningBox(tr("设置未保存"), tr("设置文件无法写入，这个选择没有保存。"), tr("确定"), this);
                return;
            }
            if (!checked)
                switchedOff();
        });
    };
    addSwitch(tr("启动时检查新版本(&U)"), "actionCheckNewVersion", online_settings::newVersionCheckEnabled(),
              online_settings::setNewVersionCheckEnabled, [this] { ui->label_newVerTips->hide(); });
    addSwitch(tr("显示广告(&A)"), "actionShowAds", online_settings::adsEnabled(), online_settings::setAdsEnabled,
              [this] { releaseAdsDialog(); });
}
