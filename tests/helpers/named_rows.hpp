#pragma once

// Names each case of a parametrised test after its row's `name`.

#include <gtest/gtest.h>

#include <string>

struct RowName {
    template <class Row> std::string operator()(const testing::TestParamInfo<Row>& row_info) const
    {
        return row_info.param.name;
    }
};
