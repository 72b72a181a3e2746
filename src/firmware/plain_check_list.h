/*
 * Keeps the rows of a check list in memory, in the order they were appended, with the row number
 * as vector index. A row number outside the list throws std::out_of_range, while a column outside
 * the row is tolerated.
 */
#pragma once
// A CheckList over a vector, for tests and the command-line tool.

#include <string>
#include <vector>

#include "firmware/check_list.h"

class PlainCheckList final : public CheckList {
public:
    struct Row {
        std::vector<std::string> texts;
        bool checked;
        // Held as a plain pointer and never deleted here; the slot has to outlive its use through
        // RowSlot.
        ImageSlot* slot;
    };

    void Clear() override { rows_.clear(); }
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    void AppendRow(const std::vector<std::string>& texts, bool checked, ImageSlot* slot) override {
        rows_.push_back({texts, checked, slot});
    }
    std::string RowText(int row, int column) const override {
        const std::vector<std::string>& texts = rows_.at(row).texts;
        return column >= 0 && static_cast<size_t>(column) < texts.size() ? texts[column] : std::string();
    }
    bool IsChecked(int row) const override { return rows_.at(row).checked; }
    void SetChecked(int row, bool checked) override { rows_.at(row).checked = checked; }
    ImageSlot* RowSlot(int row) const override { return rows_.at(row).slot; }
    // Not part of CheckList. A column past the row's end is ignored; the row does not grow.
    void SetRowText(int row, size_t column, const std::string& text) {
        std::vector<std::string>& texts = rows_.at(row).texts;
        if (column < texts.size()) texts[column] = text;
    }

    const std::vector<Row>& Rows() const { return rows_; }

private:
    std::vector<Row> rows_;
};
