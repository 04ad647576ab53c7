// The card window's list of the job's terminals: per terminal its address, type, progress and state. A
// building has tens of doors, so the control keeps the texts itself; a cell is set only when it changes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "card_window_words.h"

namespace app {

class CardDoorsView {
 public:
  void Attach(HWND list);
  HWND Handle() const { return listWindow; }
  // One row per terminal, in this order, replacing what the list showed.
  void Show(const std::vector<DoorRowWords>& rows);
  // One row's texts as they are now.
  void SetRow(std::size_t row, const DoorRowWords& words);
  std::vector<std::size_t> SelectedRows() const;  // ascending

 private:
  HWND listWindow = nullptr;
  std::vector<DoorRowWords> shown;
};

}  // namespace app
