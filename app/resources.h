#pragma once
// Registers the embedded resources (":/KV/kvr.qss", ":/KV/app.ico" and the icon sizes
// ":/KV/kavrin-<size>.png", ":/i18n/kavrin_en.qm"). They live in a static
// library, so every program that uses them calls this once before the first use.
void initAppResources();

// The application style sheet from ":/KV/kvr.qss": the bytes up to the first zero byte, as UTF-8.
// Empty when the resource cannot be read.
class QString;
QString appStyleSheet();

// The program's icon in every size it is drawn in (the window and task-bar icon).
class QIcon;
QIcon appIcon();
