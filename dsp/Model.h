#pragma once

// The four phaser models, in the order of the Model parameter's choices: the
// parameter's index, the renderer's dispatch and the display all count them so.

namespace lumeto
{

enum class Model : int
{
    stone = 0,
    dplus = 1,
    bipha = 2,
    mf12 = 3,
};

inline constexpr int numModels = 4;

inline constexpr Model allModels[numModels] = { Model::stone, Model::dplus, Model::bipha, Model::mf12 };

inline constexpr int indexOf (Model model) noexcept { return static_cast<int> (model); }

// The model at an index already held within 0..numModels - 1.
inline constexpr Model modelAt (int index) noexcept { return static_cast<Model> (index); }

} // namespace lumeto
