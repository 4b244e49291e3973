#pragma once

#include "model/DownloadItem.h"

class QMenu;
class QWidget;

namespace manager {
class DownloadManagerViewModel;
}

namespace ui::card {

// The "more" menu of a download card, built from the record's status as it is now: each entry
// with its symbol, "Delete" in red. An entry acts on the record only while it is still in the
// list. The menu deletes itself once closed.
QMenu* makeMoreMenu(manager::DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item, QWidget* parent);

}  // namespace ui::card
