// Memory whose end touches an inaccessible page, so that a read or write one byte too far faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

class GuardedMemory {
 public:
  // Size bytes that end exactly at the guard page.
  explicit GuardedMemory(size_t Size) : Size(Size) {
    size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    Length = ((Size + Page - 1) / Page + 1) * Page;
    void *Mapping = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Mapping == MAP_FAILED) {
      throw std::runtime_error("mmap failed");
    }
    Base = static_cast<uint8_t *>(Mapping);
    if (mprotect(Base + Length - Page, Page, PROT_NONE) != 0) {
      throw std::runtime_error("mprotect failed");
    }
    Start = Base + Length - Page - Size;
  }
  GuardedMemory(const GuardedMemory &) = delete;
  GuardedMemory &operator=(const GuardedMemory &) = delete;
  ~GuardedMemory() { munmap(Base, Length); }

  uint8_t *data() const { return Start; }
  size_t size() const { return Size; }

  // Copies Bytes so that they end at the guard page.
  template <typename T>
  T *Place(const T *Items, size_t Count) {
    if (Count * sizeof(T) != Size) {
      throw std::invalid_argument("GuardedMemory::Place needs exactly size() bytes");
    }
    std::memcpy(Start, Items, Size);
    return reinterpret_cast<T *>(Start);
  }

 private:
  size_t Size;
  size_t Length = 0;
  uint8_t *Base = nullptr;
  uint8_t *Start = nullptr;
};
