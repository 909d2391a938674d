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
  // The user's port opened.
  virtual void PortOpened() {}
  // `bytes` went out (`sent`) or came in.
  virtual void Traffic(bool, unsigned long) {}
};
