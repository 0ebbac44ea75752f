#pragma once

#include <QDialog>
#include <QString>

namespace kvx::ui {

// The About window: what the server is, the maker's address and the donation
// button. Modal, fixed 480x540.
class AboutWindow final : public QDialog {
 public:
  AboutWindow(QWidget* parent, const QString& icon_path);
};

}  // namespace kvx::ui
