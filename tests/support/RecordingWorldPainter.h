#pragma once
// A world painter that draws nothing and keeps what was asked of it: which models were built
// from which sprites, each model drawn with its matrix or box, the entity lights, the items'
// 3D draws and the nodes pointed at sprites. Models are empty tokens named after what they
// stand for.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "entities/VoxelSprite.h"
#include "items/IItemPainter.h"
#include "sprites/Model.h"
#include "world/IWorldPainter.h"

namespace quarrytide {

class RecordingWorldPainter : public IWorldPainter, public IItemPainter {
public:
    struct ModelDraw {
        std::string model;
        glm::mat4 matrix;
    };
    struct BoxDraw {
        std::string model;
        BoundingBox<double> box;
    };
    struct Light {
        glm::uvec3 position;
        glm::vec3 colour;
        float variance;
    };
    struct ItemDraw {
        std::string what;
        glm::mat4 matrix;
    };

    explicit RecordingWorldPainter(Player& viewer)
        : viewer(viewer)
    {
    }

    Player& getViewer() override { return viewer; }
    bool inThirdPersonView() override { return thirdPerson; }
    bool isBoxInView(const BoundingBox<double>&) override { return inView; }
    std::shared_ptr<Model> makeModel(const VoxelSprite& sprite) override
    {
        builtFrom.push_back(sprite.getSize());
        return token("built " + std::to_string(builtFrom.size()));
    }
    std::shared_ptr<Model> getBuiltInModel(const VoxelSprite& sprite) override
    {
        for (const VoxelSprite::BuiltIn& builtIn : VoxelSprite::builtInSprites)
            if (builtIn.sprite == &sprite) {
                std::shared_ptr<Model>& model = builtIns[builtIn.name];
                if (!model)
                    model = token(builtIn.name);
                return model;
            }
        return nullptr;
    }
    // Four voxels wide a letter, one deep, six high.
    VoxelSprite makeTextSprite(const std::string& text) override
    {
        return VoxelSprite(glm::ivec3(static_cast<int>(text.size()) * 4, 1, 6));
    }
    void drawModel(const Model& model, const glm::mat4& matrix) override
    {
        draws.push_back({ names.at(&model), matrix });
    }
    void drawModelInBox(const Model& model, const BoundingBox<double>& box) override
    {
        boxes.push_back({ names.at(&model), box });
    }
    void addEntityLight(glm::uvec3 position, glm::vec3 colour, float variance) override
    {
        lights.push_back({ position, colour, variance });
    }
    IItemPainter& getItemPainter() override { return *this; }
    void showSpriteInNode(uint32_t node, uint32_t sprite) override { nodes.push_back({ node, sprite }); }

    void setColor(glm::vec4) override { }
    void drawMaterial(Material&, int, int) override { }
    void drawMaterial(Material&, int, int, int, int, int, int, int, int) override { }
    void drawRect(int, int, int, int) override { }
    int measureText(const std::string&) override { return 0; }
    void drawText(const std::string&, int, int) override { }
    void drawMeshedIcon(Material&, glm::vec3 position) override
    {
        items.push_back({ "icon", glm::translate(glm::mat4(1.0f), position) });
    }
    void drawMeshedIconFlat(Material&, const glm::mat4& model) override { items.push_back({ "flat icon", model }); }
    void drawBlockModel(Block&, const glm::mat4& model) override { items.push_back({ "block", model }); }
    uint32_t getMilliseconds() override { return 0; }

    bool thirdPerson = false;
    bool inView = true;
    std::vector<glm::ivec3> builtFrom;
    std::vector<ModelDraw> draws;
    std::vector<BoxDraw> boxes;
    std::vector<Light> lights;
    std::vector<ItemDraw> items;
    std::vector<std::pair<uint32_t, uint32_t>> nodes;

private:
    std::shared_ptr<Model> token(const std::string& name)
    {
        auto model = std::make_shared<Model>(nullptr, nullptr);
        names[model.get()] = name;
        kept.push_back(model);
        return model;
    }

    Player& viewer;
    std::map<std::string, std::shared_ptr<Model>> builtIns;
    std::map<const Model*, std::string> names;
    std::vector<std::shared_ptr<Model>> kept;
};

} // namespace quarrytide
