#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config_hint.h"

namespace skinprofit {
namespace {

// The mistakes people make, each found on its own line beside a correct file; where two are made,
// the earlier kind in the order wins.
TEST(ConfigHint, NamesTheLineAndTheFixOfEachMistake) {
    const std::string correct = "exchangeRate: 7.1\ninterval: 3\nhttpProxy: 0\n";
    struct Case {
        const char* title;
        std::string text;
        std::optional<std::string> hint;
    } cases[] = {
        {"correct", correct, std::nullopt},
        {"correct with CRLF, comments and blanks", "# 卡价\r\nexchangeRate:  7.1 # 元\r\ninterval:\t3\r\n",
         std::nullopt},
        {"keys equal but for case", "interval: 3\nINTERVAL: 4\n", std::nullopt},
        {"saved as GBK", "# \xbf\xa8\xbc\xdb\nexchangeRate: 7.1\n",
         "\n提示：第1行有不是UTF-8编码的字节，文件多半是按GBK/ANSI保存的，请把它另存为UTF-8编码"},
        {"GBK on line 3", "exchangeRate: 7.1\ninterval: 3\nhttpProxy: 0 # \xb4\xfa\xc0\xed\n",
         "\n提示：第3行有不是UTF-8编码的字节，文件多半是按GBK/ANSI保存的，请把它另存为UTF-8编码"},
        {"full-width colon", "exchangeRate：7.1\ninterval: 3\nhttpProxy: 0\n",
         "\n提示：第1行用了中文全角冒号“：”，请改成英文冒号加一个空格，写成“exchangeRate: 7.1”"},
        {"full-width colon, blanks and any case", "exchangeRate: 7.1\n  INTERVAL ：\u30003\n",
         "\n提示：第2行用了中文全角冒号“：”，请改成英文冒号加一个空格，写成“INTERVAL: 3”"},
        {"full-width colon on the last line", "exchangeRate: 7.1\ninterval: 3\nhttpProxy：7890",
         "\n提示：第3行用了中文全角冒号“：”，请改成英文冒号加一个空格，写成“httpProxy: 7890”"},
        {"no blank after the colon", "exchangeRate: 7.1\ninterval:3\nhttpProxy: 0\n",
         "\n提示：第2行的冒号后面少了一个空格，请写成“interval: 3”"},
        {"no blank, a comment kept", "exchangeRate:7.1 # 卡价\n",
         "\n提示：第1行的冒号后面少了一个空格，请写成“exchangeRate: 7.1 # 卡价”"},
        {"no blank before a full-width space", "httpproxy:\u30007890\n",
         "\n提示：第1行的冒号后面少了一个空格，请写成“httpproxy: 7890”"},
        {"a tab in front", "exchangeRate: 7.1\n\tinterval: 3\n",
         "\n提示：第2行以Tab（制表符）开头，请删掉行首的Tab，让键从行首写起"},
        {"a key given twice", correct + "interval: 5\n",
         "\n提示：第4行的“interval”在第2行已经写过一次，请删掉其中一行"},
        {"any key given twice", "note: a\nexchangeRate: 7.1\nnote: b\n",
         "\n提示：第3行的“note”在第1行已经写过一次，请删掉其中一行"},
        {"GBK before a full-width colon", "exchangeRate：7.1\n# \xbf\xa8\n",
         "\n提示：第2行有不是UTF-8编码的字节，文件多半是按GBK/ANSI保存的，请把它另存为UTF-8编码"},
        {"full-width colon before no blank", "interval:3\nexchangeRate：7.1\n",
         "\n提示：第2行用了中文全角冒号“：”，请改成英文冒号加一个空格，写成“exchangeRate: 7.1”"},
        {"no blank before a tab", "\tnote: 1\nexchangeRate:7.1\n",
         "\n提示：第2行的冒号后面少了一个空格，请写成“exchangeRate: 7.1”"},
        {"a tab before a key twice", "interval: 3\ninterval: 4\n\t\n",
         "\n提示：第3行以Tab（制表符）开头，请删掉行首的Tab，让键从行首写起"},
        // Neither a setting's key nor a key of its own: no hint.
        {"a longer key", "intervals:3\n", std::nullopt},
        {"a colon in a value", "note: a:b\nhttpProxy: 0\n", std::nullopt},
        {"the same key indented", "a:\n  x: 1\nb:\n  x: 2\n", std::nullopt},
        {"a colon in a comment", "# interval: 3\n# interval: 3\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(configMistakeHint(c.text), c.hint);
    }
}

// A value that is a number but for how it is written: the number as it should be, after the first
// of the three reasons found (comma, full width, currency); any other text gets nothing.
TEST(ConfigHint, NumbersWrittenWithACommaFullWidthOrACurrencySign) {
    const std::string comma = "用了逗号作小数点，请用英文小数点：";
    const std::string fullWidth = "用了全角（中文输入法的）数字或符号，请用英文半角数字：";
    const std::string currency = "带了货币符号，请只写数字：";
    const std::string unit = "带了单位，请只写数字：";
    struct Case {
        const char* value;
        std::optional<std::string> hint;  // after "\n提示：第4行的“<value>”"
    } cases[] = {
        {"7,1", comma + "7.1"},
        {"7，1", comma + "7.1"},
        {"-0,5", comma + "-0.5"},
        {"７.１", fullWidth + "7.1"},
        {"７．１", fullWidth + "7.1"},
        {"7．1", fullWidth + "7.1"},
        {"３", fullWidth + "3"},
        {"－１", fullWidth + "-1"},
        // The first and the last full-width digit: a range cut short at either end fails here.
        {"０.５", fullWidth + "0.5"},
        {"９", fullWidth + "9"},
        {"3秒", unit + "3"},
        {"3 秒钟", unit + "3"},
        {"7.1块", unit + "7.1"},
        {"3s", unit + "3"},
        {"５秒", fullWidth + "5"},  // full width first
        {"s3", std::nullopt},
        {"3 ms", std::nullopt},
        {"¥7.1", currency + "7.1"},
        {"￥ 7.1", currency + "7.1"},
        {"7.1\u3000元", currency + "7.1"},
        {"$7.1", currency + "7.1"},
        {"7.1元", currency + "7.1"},
        {"¥７,１", comma + "7.1"},  // the comma first
        {"￥７.１", fullWidth + "7.1"},
        // Numbers already, or no numbers at all.
        {"7.1", std::nullopt},
        {"3", std::nullopt},
        {"seven", std::nullopt},
        {"7,1,2", std::nullopt},
        {"1,000,000", std::nullopt},
        {"7,", std::nullopt},
        {",5", std::nullopt},
        {"¥", std::nullopt},
        {"7.1.2元", std::nullopt},
        {"7-1", std::nullopt},
        {"7,1 USD", std::nullopt},
        {"7,1\n", std::nullopt},  // the hint stays one line
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::optional<std::string> expected;
        if (c.hint) expected = "\n提示：第4行的“" + std::string(c.value) + "”" + *c.hint;
        EXPECT_EQ(configNumberHint(c.value, 4), expected);
    }
}

}  // namespace
}  // namespace skinprofit
