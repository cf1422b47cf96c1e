#pragma once
// The glowing zype block: a red light that sprays blue sparks from its top face on the client.

#include <string>

#include "blocks/BasicBlock.h"

namespace quarrytide {

class Zype : public BasicBlock {
public:
    explicit Zype(std::string name);
    ~Zype() override;

    glm::vec3 getLightColor(uint8_t meta) override;
    void getEffects(uint8_t meta, glm::vec3 pos, std::vector<std::shared_ptr<BlockEffect>>& out) override;
};

} // namespace quarrytide
