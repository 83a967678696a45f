#pragma once
// The two kinds of column of the register: a 32-bit integer or a single-byte text. The
// rows an engine reads and the dataset's field objects share it.

enum class TFieldType { Integer, String };
