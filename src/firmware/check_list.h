#pragma once
// The module list of the modules page: rows of column texts ("Module",
// "New", "Existing", "Comment"), a check mark, and the image-table row the
// module stands for. The checked rows are what the job programs. The Qt
// binding implements it over a list widget; tests and the command-line tool
// use PlainCheckList.

#include <string>
#include <vector>

struct ImageSlot;

class CheckList {
public:
    virtual ~CheckList() = default;

    virtual void Clear() = 0;
    virtual int RowCount() const = 0;
    virtual void AppendRow(const std::vector<std::string>& texts, bool checked, ImageSlot* slot) = 0;
    // Empty for a column the row has no text in.
    virtual std::string RowText(int row, int column) const = 0;
    virtual bool IsChecked(int row) const = 0;
    virtual void SetChecked(int row, bool checked) = 0;
    virtual ImageSlot* RowSlot(int row) const = 0;
};
