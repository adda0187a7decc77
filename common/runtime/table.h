// Tables and matrices indexed from 1, as the system's arrays are. Every index
// is checked: one outside the extent the table was created with stops the run
// with a message that names the table, instead of reaching memory outside it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace rt {

// Storage of the given size, cleared, from the system: its pages are taken
// only as they are touched. Large storage is advised for huge pages where the
// system has them, so that filling it touches a few large pages instead of
// hundreds of small ones. Throws std::bad_alloc. Given back by release_storage.
void* cleared_storage(std::size_t bytes);
void release_storage(void* p, std::size_t bytes);

// Stops the run: "Internal limit: index <index> outside the <what> extent 1..<extent>".
[[noreturn]] void index_out_of_range(std::string_view what, long index, long extent);

// A table indexed from 1. name is the table's name in messages.
template <typename T>
class table {
 public:
  explicit table(const char* name = "table") : name_(name) {}
  table(const char* name, std::size_t n, const T& v = T()) : name_(name), v_(n, v) {}
  void create(std::size_t n, const T& v = T()) { v_.assign(n, v); }
  void release() { std::vector<T>().swap(v_); }
  bool exists() const { return !v_.empty(); }
  std::size_t size() const { return v_.size(); }
  const char* name() const { return name_; }
  T& operator()(long i) { return v_[index(i)]; }
  const T& operator()(long i) const { return v_[index(i)]; }
  T* data() { return v_.data(); }

 private:
  std::size_t index(long i) const {
    if (i < 1 || static_cast<std::size_t>(i) > v_.size())
      index_out_of_range(name_, i, static_cast<long>(v_.size()));
    return static_cast<std::size_t>(i - 1);
  }
  const char* name_;
  std::vector<T> v_;
};

// A matrix indexed (row, column) from 1, stored row after row.
template <typename T>
class matrix {
  static_assert(std::is_trivially_copyable_v<T>, "a matrix holds plain values");

 public:
  explicit matrix(const char* name = "matrix") : name_(name) {}
  // The matrices are large (rows for a leap year and then some, for every
  // station): one created with zeros takes its storage already cleared from
  // the system, whose pages are then touched only where values are put.
  void create(std::size_t rows, std::size_t cols, const T& v = T()) {
    const std::size_t n = rows * cols;
    const std::size_t bytes = (n > 0 ? n : 1) * sizeof(T);
    v_ = std::unique_ptr<T[], free_storage>(static_cast<T*>(cleared_storage(bytes)),
                                            free_storage{bytes});
    static constexpr unsigned char zero[sizeof(T)] = {};
    if (std::memcmp(&v, zero, sizeof(T)) != 0) std::fill(v_.get(), v_.get() + n, v);
    rows_ = rows;
    cols_ = cols;
    created_ = true;
  }
  void release() {
    rows_ = cols_ = 0;
    created_ = false;
    v_.reset();
  }
  // Trades values and extents with o; each keeps its name.
  void swap_values(matrix& o) {
    std::swap(rows_, o.rows_);
    std::swap(cols_, o.cols_);
    std::swap(created_, o.created_);
    std::swap(v_, o.v_);
  }
  bool exists() const { return created_; }
  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  const char* name() const { return name_; }
  T& operator()(long r, long c) { return v_[index(r, c)]; }
  const T& operator()(long r, long c) const { return v_[index(r, c)]; }
  // Row r as a contiguous run of cols() values.
  T* row(long r) { return &v_[index(r, 1)]; }
  const T* row(long r) const { return &v_[index(r, 1)]; }
  // Sets rows first..last of every column to v.
  void fill_rows(long first, long last, const T& v) {
    if (last < first || cols_ == 0) return;
    std::fill(row(first), row(last) + cols_, v);
  }
  // Stops the run unless rows 1..rows and columns 1..cols lie inside the
  // matrix: one check for a loop over them all.
  void check_extent(long rows, long cols) const {
    if (rows > 0 && cols > 0) index(rows, cols);
  }

 private:
  std::size_t index(long r, long c) const {
    if (r < 1 || static_cast<std::size_t>(r) > rows_)
      index_out_of_range(std::string(name_) + " row", r, static_cast<long>(rows_));
    if (c < 1 || static_cast<std::size_t>(c) > cols_)
      index_out_of_range(std::string(name_) + " column", c, static_cast<long>(cols_));
    return static_cast<std::size_t>(r - 1) * cols_ + static_cast<std::size_t>(c - 1);
  }
  struct free_storage {
    std::size_t bytes = 0;
    void operator()(T* p) const { release_storage(p, bytes); }
  };
  const char* name_;
  std::size_t rows_ = 0, cols_ = 0;
  bool created_ = false;
  std::unique_ptr<T[], free_storage> v_;
};

}  // namespace rt
