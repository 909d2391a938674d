// What a helper beside the window hears of it; by default nothing happens.
#pragma once

class QKeyEvent;

class FormHooks {
 public:
  virtual ~FormHooks() = default;
  // A key pressed in the input line, before the window's own filter; true
  // takes it.
  virtual bool EditKeyPress(QKeyEvent&) { return false; }
  // A send reached its write loop; `refused` when a byte was not taken.
  virtual void FrameSent(bool) {}
  // A received chunk was logged.
  virtual void ChunkReceived() {}
};
