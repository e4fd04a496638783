/*
 * Runs compiled calculator programs as functions. Loading decodes and parses the stream once; each
 * call then borrows an engine from the function's own pool, pushes the inputs, runs the program
 * and pops the outputs. Concurrent calls share only the immutable program and the locked pool.
 */
#include "pdfrender/function/postscript.h"

#include <absl/cleanup/cleanup.h>

#include <memory>
#include <mutex>

#include "pdfrender/function/leaf.h"

namespace tavry::pdfrender::function {
namespace {

thread_local uint64_t steps_on_thread = 0;

// Engines kept between calls so that a call allocates nothing once one exists.
class EnginePool {
 public:
  std::unique_ptr<PsEngine> Take() const {
    {
      // The lock ends with this block, so a new engine is allocated without holding it.
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        std::unique_ptr<PsEngine> e = std::move(free_.back());
        free_.pop_back();
        return e;
      }
    }
    return std::make_unique<PsEngine>();
  }
  void Give(std::unique_ptr<PsEngine> e) const {
    std::lock_guard lock(mu_);
    free_.push_back(std::move(e));
  }

 private:
  // Mutable because Eval is const yet has to take and return engines.
  mutable std::mutex mu_;
  mutable std::vector<std::unique_ptr<PsEngine>> free_;
};

class PostScript final : public Base {
 public:
  PostScript(Header h, std::vector<PsInstr> prog) : Base(std::move(h)), prog_(std::move(prog)) {}

 private:
  bool Eval(std::span<const float> in, std::span<float> out) const override {
    std::unique_ptr<PsEngine> e = pool_.Take();
    // Given back on every way out, a fault included.
    absl::Cleanup give_back = [this, &e] { pool_.Give(std::move(e)); };
    // A pooled engine still holds the stack and step count of its previous call.
    e->Reset();
    for (float x : in) e->Push(x);
    e->Exec(prog_);  // an aborted run leaves its stack, which is still read
    steps_on_thread += e->steps();
    const int outputs = Outputs();
    if (e->depth() < outputs) return false;
    // The top of the stack is the last output; surplus values below the outputs are ignored.
    for (int j = outputs - 1; j >= 0; --j) out[static_cast<size_t>(j)] = e->Pop();
    return true;
  }

  std::vector<PsInstr> prog_;
  EnginePool pool_;
};

}  // namespace

uint64_t CalculatorSteps() { return steps_on_thread; }

base::Result<Loaded> LoadPostScript(const xref::File& file, const obj::Stream& stream, Header h) {
  filter::Decoded data = file.Decode(stream);
  // A decoding error is tolerated when some bytes came out; the parser then judges them.
  if (data.bytes.empty() && data.error) return ErrInvalidFunction;
  base::Result<std::vector<PsInstr>> prog = ParsePostScript(data.bytes);
  if (!prog.ok()) return prog.error();
  return Loaded{std::make_shared<PostScript>(std::move(h), std::move(prog).value())};
}

}  // namespace tavry::pdfrender::function
