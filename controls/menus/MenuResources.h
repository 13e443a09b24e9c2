#pragma once

// Qt
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

// System
#include <optional>

// The program's resource table for menus: menu templates (byte blocks in
// the old menu-template layout), toolbars (the command ids of their buttons
// in order; the bitmap of the same id is their image strip) and bitmaps.
// The program itself registers none; tests register what they load.
namespace zel::menus {

void registerMenuResource(const QString& name, const QByteArray& menuTemplate);
std::optional<QByteArray> menuResource(const QString& name);

void registerToolbarResource(int id, const QVector<int>& commandIds);
std::optional<QVector<int>> toolbarResource(int id);

void registerBitmapResource(int id, const QImage& image);
QImage bitmapResource(int id);

void clearResources();

} // namespace zel::menus
