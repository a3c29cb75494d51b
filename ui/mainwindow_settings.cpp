// The window's settings menu: the code page the card's 8.3 names are read and written in, and
// (mainwindow_online.cpp) what the window asks the server for.
#include "ui/mainwindow.h"

#include "ui_support/messageboxes.h"
#include "fat/engine_settings.h"
#include "platform/codepage.h"
#include "server/kvrsettings.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace {

constexpr char kCodePageSetting[] = "short_name_codepage";

} // namespace

void MainWindow::setupSettingsMenu()
{
    // The code page the user chose last time, if this system still knows it.
    const QString saved = kvr_settings::read(QLatin1String(kCodePageSetting));
    if (!saved.isEmpty() && platform::isKnownCodePage(saved.toStdString()))
        fat::setShortNameCodePage(saved.toStdString());
    const QString current = QString::fromStdString(fat::shortNameCodePage());

    // Alt+S opens it, as does F10 (the desktop's key for a window's menu bar), first entry active.
    QMenu* settings = menuBar()->addMenu(tr("设置(&S)"));
    settings->setObjectName(QStringLiteral("menuSettings"));
    auto* openMenuBar = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(openMenuBar, &QShortcut::activated, this, [this, settings] {
        menuBar()->setActiveAction(settings->menuAction());
        // The first entry active as a Down key makes it: a sub-menu there stays closed until
        // Right or Return (QMenu::setActiveAction would open it at once).
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(settings, &down);
    });
    QMenu* codePages = settings->addMenu(tr("旧式短文件名的编码"));
    codePages->setObjectName(QStringLiteral("menuCodePage"));
    auto* group = new QActionGroup(codePages);
    const QList<QPair<QString, QString>> choices = {
        {QStringLiteral("CP936"), tr("简体中文 (CP936)")}, {QStringLiteral("CP950"), tr("繁体中文 (CP950)")},
        {QStringLiteral("CP932"), tr("日文 (CP932)")},     {QStringLiteral("CP949"), tr("韩文 (CP949)")},
        {QStringLiteral("CP437"), tr("英文 (CP437)")},     {QStringLiteral("CP850"), tr("西欧 (CP850)")},
        {QStringLiteral("CP852"), tr("中欧 (CP852)")},     {QStringLiteral("CP866"), tr("西里尔文 (CP866)")},
    };
    for (const auto& choice : choices) {
        QAction* action = codePages->addAction(choice.second);
        action->setObjectName(QStringLiteral("actionCodePage") + choice.first);
        action->setCheckable(true);
        action->setChecked(choice.first.compare(current, Qt::CaseInsensitive) == 0);
        group->addAction(action);
        const QString codePage = choice.first;
        connect(action, &QAction::triggered, this, [this, codePage] { setCodePage(codePage); });
    }
    setupOnlineSettings(settings);
}

void MainWindow::setCodePage(const QString& codePage)
{
    if (codePage.compare(QString::fromStdString(fat::shortNameCodePage()), Qt::CaseInsensitive) == 0)
        return;
    kvr_settings::write(QLatin1String(kCodePageSetting), codePage);
    fat::setShortNameCodePage(codePage.toStdString());
    // The names shown were read in the old code page: the folder is read again, after asking
    // when that would throw away an arrangement.
    if (_musicFileMgr.baseDir().isEmpty())
        return;
    if (hasUnsavedArrangement()
        && showQuestionBox(tr("提示"), tr("文件名要按新的编码重新读取，当前未保存的顺序将丢失。现在重新读取吗? "),
                           tr("重新读取"), tr("取消"), this)
               != QMessageBox::Yes)
        return;
    if (reloadFileFromUDisk() != 0)
        showWarningBox(tr("读取失败"), loadFailureText(_musicFileMgr),
                       tr("确定"), this);
}
