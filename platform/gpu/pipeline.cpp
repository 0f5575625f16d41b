// Graphics pipelines, with the cached render pass set-ups, descriptor set
// layouts and pipeline layouts they are made against.
#include "platform/gpu/vk_device.h"

using sdlgpu::fail;
using sdlgpu::fail_vk;

namespace sdlgpu {

// Maps by name, one case per operator. The default takes in NEVER as well as any value without a
// case, such as the invalid zero value in a zero-filled description, so a depth or stencil test
// left unset but switched on rejects its fragments. It is outside the anonymous namespace, so
// other source files can link to it.
VkCompareOp vk_compare_op(SDL_GPUCompareOp op)
{
    switch (op) {
    case SDL_GPU_COMPAREOP_LESS: return VK_COMPARE_OP_LESS;
    case SDL_GPU_COMPAREOP_EQUAL: return VK_COMPARE_OP_EQUAL;
    case SDL_GPU_COMPAREOP_LESS_OR_EQUAL: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case SDL_GPU_COMPAREOP_GREATER: return VK_COMPARE_OP_GREATER;
    case SDL_GPU_COMPAREOP_NOT_EQUAL: return VK_COMPARE_OP_NOT_EQUAL;
    case SDL_GPU_COMPAREOP_GREATER_OR_EQUAL: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case SDL_GPU_COMPAREOP_ALWAYS: return VK_COMPARE_OP_ALWAYS;
    default: return VK_COMPARE_OP_NEVER;
    }
}

} // namespace sdlgpu

namespace {

// Values without a case, the invalid zero value among them, become KEEP, so a zero-filled stencil
// description leaves the stencil buffer unchanged.
VkStencilOp stencil_op(SDL_GPUStencilOp op)
{
    switch (op) {
    case SDL_GPU_STENCILOP_ZERO: return VK_STENCIL_OP_ZERO;
    case SDL_GPU_STENCILOP_REPLACE: return VK_STENCIL_OP_REPLACE;
    case SDL_GPU_STENCILOP_INCREMENT_AND_CLAMP: return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case SDL_GPU_STENCILOP_DECREMENT_AND_CLAMP: return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case SDL_GPU_STENCILOP_INVERT: return VK_STENCIL_OP_INVERT;
    case SDL_GPU_STENCILOP_INCREMENT_AND_WRAP: return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case SDL_GPU_STENCILOP_DECREMENT_AND_WRAP: return VK_STENCIL_OP_DECREMENT_AND_WRAP;
    default: return VK_STENCIL_OP_KEEP;
    }
}

// An unset factor falls to ZERO like an explicit one. With blending on, a description that leaves
// both factors unset therefore writes zero under the ADD operation.
VkBlendFactor blend_factor(SDL_GPUBlendFactor f)
{
    switch (f) {
    case SDL_GPU_BLENDFACTOR_ONE: return VK_BLEND_FACTOR_ONE;
    case SDL_GPU_BLENDFACTOR_SRC_COLOR: return VK_BLEND_FACTOR_SRC_COLOR;
    case SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case SDL_GPU_BLENDFACTOR_DST_COLOR: return VK_BLEND_FACTOR_DST_COLOR;
    case SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case SDL_GPU_BLENDFACTOR_SRC_ALPHA: return VK_BLEND_FACTOR_SRC_ALPHA;
    case SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case SDL_GPU_BLENDFACTOR_DST_ALPHA: return VK_BLEND_FACTOR_DST_ALPHA;
    case SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case SDL_GPU_BLENDFACTOR_CONSTANT_COLOR: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case SDL_GPU_BLENDFACTOR_ONE_MINUS_CONSTANT_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case SDL_GPU_BLENDFACTOR_SRC_ALPHA_SATURATE: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    default: return VK_BLEND_FACTOR_ZERO;
    }
}

// ADD is the fallback, so a description that sets just the factors gets ordinary additive
// blending.
VkBlendOp blend_op(SDL_GPUBlendOp op)
{
    switch (op) {
    case SDL_GPU_BLENDOP_SUBTRACT: return VK_BLEND_OP_SUBTRACT;
    case SDL_GPU_BLENDOP_REVERSE_SUBTRACT: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case SDL_GPU_BLENDOP_MIN: return VK_BLEND_OP_MIN;
    case SDL_GPU_BLENDOP_MAX: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_ADD;
    }
}

// Accepts the 32-bit scalars and the float vectors. Any other format comes back as
// VK_FORMAT_UNDEFINED, which pipeline creation takes as the signal to refuse the attribute, so a
// new format needs no more than a case here.
VkFormat vertex_format(SDL_GPUVertexElementFormat f)
{
    switch (f) {
    case SDL_GPU_VERTEXELEMENTFORMAT_INT: return VK_FORMAT_R32_SINT;
    case SDL_GPU_VERTEXELEMENTFORMAT_UINT: return VK_FORMAT_R32_UINT;
    case SDL_GPU_VERTEXELEMENTFORMAT_FLOAT: return VK_FORMAT_R32_SFLOAT;
    case SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2: return VK_FORMAT_R32G32_SFLOAT;
    case SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3: return VK_FORMAT_R32G32B32_SFLOAT;
    case SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    default: return VK_FORMAT_UNDEFINED;
    }
}

// Triangle lists share the default with unknown values.
VkPrimitiveTopology topology(SDL_GPUPrimitiveType t)
{
    switch (t) {
    case SDL_GPU_PRIMITIVETYPE_TRIANGLESTRIP: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case SDL_GPU_PRIMITIVETYPE_LINELIST: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case SDL_GPU_PRIMITIVETYPE_LINESTRIP: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case SDL_GPU_PRIMITIVETYPE_POINTLIST: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

// Builds the state for one face. SDL has one pair of masks for both faces while Vulkan keeps a
// pair per face, so the caller passes the same masks twice. The reference value stays 0 here
// because the pipeline declares it as dynamic state.
VkStencilOpState stencil_state(const SDL_GPUStencilOpState& s, uint8_t compare_mask, uint8_t write_mask)
{
    VkStencilOpState v{};
    v.failOp = stencil_op(s.fail_op);
    v.passOp = stencil_op(s.pass_op);
    v.depthFailOp = stencil_op(s.depth_fail_op);
    v.compareOp = sdlgpu::vk_compare_op(s.compare_op);
    v.compareMask = compare_mask;
    v.writeMask = write_mask;
    return v;
}

} // namespace

// ---- caches ----

VkRenderPass SDL_GPUDevice::render_pass(const sdlgpu::PassKey& key)
{
    // The lock is held from the lookup to the insertion, so two threads asking for the same key
    // cannot both create an object. The cache keeps the handle and hands it out again, so callers
    // must not destroy it.
    std::lock_guard lock(cache_lock);
    auto it = render_passes.find(key);
    if (it != render_passes.end())
        return it->second;
    // Four colour attachments and one for depth are the most that fit, so key.colours must not
    // exceed 4. Pipeline creation checks that before it builds its key.
    VkAttachmentDescription att[5] = {};
    VkAttachmentReference colour_refs[4] = {};
    VkAttachmentReference depth_ref{};
    uint32_t n = 0;
    // Colours come first and depth follows, which fixes the order a framebuffer must list its
    // views in. With two colours they are attachments 0 and 1 and depth is 2; with no colours
    // depth is attachment 0.
    for (uint32_t i = 0; i < key.colours; i++, n++) {
        att[n].format = key.colour[i];
        att[n].samples = VK_SAMPLE_COUNT_1_BIT;
        att[n].loadOp = key.colour_load[i];
        att[n].storeOp = key.colour_store[i];
        // The stencil operations have no meaning for a colour format, so they are set to the value
        // that asks for nothing.
        att[n].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        att[n].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // Initial, subpass and final layouts are all GENERAL, so the pass makes no layout
        // transition. An image must already be in GENERAL when the pass begins and is still in it
        // afterwards.
        att[n].initialLayout = VK_IMAGE_LAYOUT_GENERAL;
        att[n].finalLayout = VK_IMAGE_LAYOUT_GENERAL;
        colour_refs[i] = {n, VK_IMAGE_LAYOUT_GENERAL};
    }
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = key.colours;
    sub.pColorAttachments = colour_refs;
    // An undefined depth format means there is no depth attachment; pDepthStencilAttachment then
    // stays null and the attachment count covers the colours alone.
    if (key.depth != VK_FORMAT_UNDEFINED) {
        att[n].format = key.depth;
        att[n].samples = VK_SAMPLE_COUNT_1_BIT;
        att[n].loadOp = key.depth_load;
        att[n].storeOp = key.depth_store;
        att[n].stencilLoadOp = key.stencil_load;
        att[n].stencilStoreOp = key.stencil_store;
        att[n].initialLayout = VK_IMAGE_LAYOUT_GENERAL;
        att[n].finalLayout = VK_IMAGE_LAYOUT_GENERAL;
        depth_ref = {n, VK_IMAGE_LAYOUT_GENERAL};
        sub.pDepthStencilAttachment = &depth_ref;
        n++;
    }
    VkRenderPassCreateInfo ri{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    ri.attachmentCount = n;
    ri.pAttachments = att;
    ri.subpassCount = 1;
    ri.pSubpasses = &sub;
    VkRenderPass pass = VK_NULL_HANDLE;
    VkResult r = vkCreateRenderPass(device, &ri, nullptr, &pass);
    // A failure is reported but not stored in the cache, so a later call with the same key tries
    // again.
    if (r != VK_SUCCESS) {
        fail_vk("vkCreateRenderPass", r);
        return VK_NULL_HANDLE;
    }
    render_passes[key] = pass;
    return pass;
}

VkDescriptorSetLayout SDL_GPUDevice::set_layout(int set, const sdlgpu::StageResources& r)
{
    // The set number is part of the key because it decides both the shader stage and the kind of
    // descriptors. One sampler in set 0 and one sampler in set 2 need different layouts, though
    // their resource counts are equal.
    std::lock_guard lock(cache_lock);
    auto key = std::make_pair(set, r);
    auto it = set_layouts.find(key);
    if (it != set_layouts.end())
        return it->second;
    // Sets 0 and 1 belong to the vertex shader, 2 and 3 to the fragment shader. Within each pair
    // the even set holds samplers and storage buffers and the odd one uniform buffers. Shaders
    // must be compiled to this numbering.
    VkShaderStageFlags stage = set < 2 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    std::vector<VkDescriptorSetLayoutBinding> b;
    // The binding number is the vector's size before the push, so numbering runs on across calls.
    // Two samplers and one storage buffer give samplers at bindings 0 and 1 and the buffer at 2;
    // swapping the calls below would move them.
    auto add = [&](VkDescriptorType type, uint32_t count) {
        for (uint32_t i = 0; i < count; i++)
            b.push_back({uint32_t(b.size()), type, 1, stage, nullptr});
    };
    if (set % 2 == 0) {
        add(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, r.samplers);
        add(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, r.storage_buffers);
    } else {
        // The dynamic type takes its offset when the set is bound, so one descriptor set can serve
        // many places in a buffer. Binding must supply one offset for each uniform buffer, in
        // binding order.
        add(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, r.uniform_buffers);
    }
    VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // With no resources the count is 0, which Vulkan allows. The result is still a real handle, so
    // a null return means failure and not an empty set.
    li.bindingCount = uint32_t(b.size());
    li.pBindings = b.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    VkResult res = vkCreateDescriptorSetLayout(device, &li, nullptr, &layout);
    if (res != VK_SUCCESS) {
        fail_vk("vkCreateDescriptorSetLayout", res);
        return VK_NULL_HANDLE;
    }
    set_layouts[key] = layout;
    return layout;
}

VkPipelineLayout SDL_GPUDevice::pipeline_layout(const std::array<VkDescriptorSetLayout, 4>& sets)
{
    // The four handles can serve as the key because set_layout returns the same handle for the
    // same contents. Pipelines with matching shader resources therefore end up with one shared
    // layout.
    std::lock_guard lock(cache_lock);
    auto it = pipeline_layouts.find(sets);
    if (it != pipeline_layouts.end())
        return it->second;
    VkPipelineLayoutCreateInfo li{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    // All four sets are present even when some are empty, which keeps the set numbers the same for
    // every pipeline.
    li.setLayoutCount = 4;
    li.pSetLayouts = sets.data();
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkResult r = vkCreatePipelineLayout(device, &li, nullptr, &layout);
    if (r != VK_SUCCESS) {
        fail_vk("vkCreatePipelineLayout", r);
        return VK_NULL_HANDLE;
    }
    pipeline_layouts[sets] = layout;
    return layout;
}

void SDL_GPUGraphicsPipeline::destroy(SDL_GPUDevice* d)
{
    // Destroys the pipeline object alone. Its layout and set layouts come from the device's caches
    // and may be in use by other pipelines.
    vkDestroyPipeline(d->device, pipeline, nullptr);
}

// ---- pipelines ----

SDL_GPUGraphicsPipeline* SDL_CreateGPUGraphicsPipeline(SDL_GPUDevice* d, const SDL_GPUGraphicsPipelineCreateInfo* info)
{
    // The checks up to the allocation need no clean-up, since nothing has been created yet. They
    // also guard what follows: the limit of 4 targets protects the fixed arrays for attachments
    // and blend states.
    if (!d || !info || !info->vertex_shader || !info->fragment_shader) {
        fail("a pipeline needs a device, a vertex and a fragment shader");
        return nullptr;
    }
    const SDL_GPUShader* vs = info->vertex_shader;
    const SDL_GPUShader* fs = info->fragment_shader;
    if (vs->stage != SDL_GPU_SHADERSTAGE_VERTEX || fs->stage != SDL_GPU_SHADERSTAGE_FRAGMENT) {
        fail("the pipeline's shaders are of the wrong stages");
        return nullptr;
    }
    const auto& ti = info->target_info;
    if (ti.num_color_targets > 4 || (ti.num_color_targets && !ti.color_target_descriptions)) {
        fail("at most 4 colour targets");
        return nullptr;
    }
    if (info->multisample_state.sample_count != SDL_GPU_SAMPLECOUNT_1) {
        fail("only single-sampled pipelines are supported");
        return nullptr;
    }
    if (info->rasterizer_state.fill_mode != SDL_GPU_FILLMODE_FILL) {
        fail("only filled polygons are supported");
        return nullptr;
    }

    auto* p = new SDL_GPUGraphicsPipeline;
    p->vertex = vs->resources;
    p->fragment = fs->resources;
    // Each call passes just the counts its set uses and zeroes the rest, so that the cache can
    // share more. Two vertex shaders that differ only in uniform buffers get the same layout for
    // set 0.
    p->sets[0] = d->set_layout(0, {vs->resources.samplers, vs->resources.storage_buffers, 0});
    p->sets[1] = d->set_layout(1, {0, 0, vs->resources.uniform_buffers});
    p->sets[2] = d->set_layout(2, {fs->resources.samplers, fs->resources.storage_buffers, 0});
    p->sets[3] = d->set_layout(3, {0, 0, fs->resources.uniform_buffers});
    // pipeline_layout takes cache_lock itself, so it is called after the set_layout calls have
    // returned and released it.
    if (p->sets[0] && p->sets[1] && p->sets[2] && p->sets[3])
        p->layout = d->pipeline_layout({p->sets[0], p->sets[1], p->sets[2], p->sets[3]});
    sdlgpu::PassKey pk;
    pk.colours = ti.num_color_targets;
    for (uint32_t i = 0; i < pk.colours; i++) {
        pk.colour[i] = sdlgpu::vk_format(ti.color_target_descriptions[i].format);
        // Vulkan ignores load and store operations when it judges whether a pipeline fits a render
        // pass; formats and sample counts must match. LOAD and STORE are thus just a fixed choice
        // that lets pipelines share cache entries, and drawing may use a pass that clears.
        pk.colour_load[i] = VK_ATTACHMENT_LOAD_OP_LOAD;
        pk.colour_store[i] = VK_ATTACHMENT_STORE_OP_STORE;
    }
    if (ti.has_depth_stencil_target) {
        pk.depth = sdlgpu::vk_format(ti.depth_stencil_format);
        pk.depth_load = pk.stencil_load = VK_ATTACHMENT_LOAD_OP_LOAD;
        pk.depth_store = pk.stencil_store = VK_ATTACHMENT_STORE_OP_STORE;
    }
    // The pass is requested only once there is a layout, so a failure of either leaves a null pass
    // and one branch handles both. The failing call has already reported its error.
    VkRenderPass pass = p->layout ? d->render_pass(pk) : VK_NULL_HANDLE;
    if (!pass) {
        delete p;
        return nullptr;
    }

    // The entry names point into the shader objects' own strings, so both shaders must stay alive
    // until the create call returns. Vulkan does not need the modules after that.
    VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                 {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs->module;
    stages[0].pName = vs->entry.c_str();
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fs->module;
    stages[1].pName = fs->entry.c_str();

    const auto& vi = info->vertex_input_state;
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (uint32_t i = 0; i < vi.num_vertex_buffers; i++) {
        const auto& b = vi.vertex_buffer_descriptions[i];
        // Slots are limited to 0 to 15, which also keeps the shift below in range. Core Vulkan
        // steps instance data once per instance, so a larger step rate is refused; 0 and 1 both
        // pass.
        if (b.slot >= 16 || (b.input_rate == SDL_GPU_VERTEXINPUTRATE_INSTANCE && b.instance_step_rate > 1)) {
            delete p;
            fail("vertex buffer slots go up to 15 and instances step by 1");
            return nullptr;
        }
        bindings.push_back({b.slot, b.pitch,
                            b.input_rate == SDL_GPU_VERTEXINPUTRATE_INSTANCE ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                               : VK_VERTEX_INPUT_RATE_VERTEX});
        // Collects one bit per slot in use: slots 0 and 2 give 1 + 4 = 5.
        p->vertex_slots |= 1u << b.slot;
    }
    for (uint32_t i = 0; i < vi.num_vertex_attributes; i++) {
        const auto& a = vi.vertex_attributes[i];
        VkFormat f = vertex_format(a.format);
        if (f == VK_FORMAT_UNDEFINED) {
            // Deleting p is enough at this point, as no Vulkan pipeline exists yet and the layouts
            // stay with the caches. The message reads from the caller's description, not from p.
            delete p;
            fail("vertex attribute %u has no supported format", a.location);
            return nullptr;
        }
        attributes.push_back({a.location, a.buffer_slot, f, a.offset});
    }
    VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    input.vertexBindingDescriptionCount = uint32_t(bindings.size());
    input.pVertexBindingDescriptions = bindings.data();
    input.vertexAttributeDescriptionCount = uint32_t(attributes.size());
    input.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = topology(info->primitive_type);

    // The counts are needed here, but the rectangles stay null because viewport and scissor are
    // dynamic state.
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    const auto& rs = info->rasterizer_state;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // Vulkan turns depth clipping off by turning clamping on. If the device flag is not set, a
    // request for no clipping is dropped silently and the geometry is clipped as usual.
    raster.depthClampEnable = !rs.enable_depth_clip && d->depth_clamp;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = rs.cull_mode == SDL_GPU_CULLMODE_FRONT  ? VK_CULL_MODE_FRONT_BIT
                      : rs.cull_mode == SDL_GPU_CULLMODE_BACK ? VK_CULL_MODE_BACK_BIT
                                                              : VK_CULL_MODE_NONE;
    // Both sides judge the winding as seen on the target, so it maps as it is.
    raster.frontFace = rs.front_face == SDL_GPU_FRONTFACE_CLOCKWISE ? VK_FRONT_FACE_CLOCKWISE
                                                                    : VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.depthBiasEnable = rs.enable_depth_bias;
    raster.depthBiasConstantFactor = rs.depth_bias_constant_factor;
    raster.depthBiasClamp = rs.depth_bias_clamp;
    raster.depthBiasSlopeFactor = rs.depth_bias_slope_factor;
    // Any width other than 1.0 would need the wideLines feature, and 0 from the zeroed structure
    // would be invalid.
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Lives in the function's scope, not in the if, because the create call reads it through a
    // pointer. Without enable_mask the pointer stays null, which Vulkan takes as a mask with all
    // bits set.
    VkSampleMask mask = info->multisample_state.sample_mask;
    if (info->multisample_state.enable_mask)
        ms.pSampleMask = &mask;

    const auto& ds = info->depth_stencil_state;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth.depthTestEnable = ds.enable_depth_test;
    depth.depthWriteEnable = ds.enable_depth_write;
    depth.depthCompareOp = sdlgpu::vk_compare_op(ds.compare_op);
    depth.stencilTestEnable = ds.enable_stencil_test;
    depth.front = stencil_state(ds.front_stencil_state, ds.compare_mask, ds.write_mask);
    depth.back = stencil_state(ds.back_stencil_state, ds.compare_mask, ds.write_mask);
    // The depth bounds test is left off by the zeroed structure, so this range has no effect on
    // drawing.
    depth.maxDepthBounds = 1.0f;

    VkPipelineColorBlendAttachmentState blends[4] = {};
    for (uint32_t i = 0; i < ti.num_color_targets; i++) {
        const auto& b = ti.color_target_descriptions[i].blend_state;
        VkPipelineColorBlendAttachmentState& v = blends[i];
        v.blendEnable = b.enable_blend;
        v.srcColorBlendFactor = blend_factor(b.src_color_blendfactor);
        v.dstColorBlendFactor = blend_factor(b.dst_color_blendfactor);
        v.colorBlendOp = blend_op(b.color_blend_op);
        v.srcAlphaBlendFactor = blend_factor(b.src_alpha_blendfactor);
        v.dstAlphaBlendFactor = blend_factor(b.dst_alpha_blendfactor);
        v.alphaBlendOp = blend_op(b.alpha_blend_op);
        // SDL and Vulkan give red, green, blue and alpha the same bits 1, 2, 4 and 8, so the mask
        // passes straight through. Without the enable flag all four channels are written, whatever
        // the mask holds.
        v.colorWriteMask = b.enable_color_write_mask ? VkColorComponentFlags(b.color_write_mask & 0xF)
                                                     : VkColorComponentFlags(0xF);
    }
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = ti.num_color_targets;
    blend.pAttachments = blends;

    // These values are not fixed in the pipeline, so they must be recorded in the command buffer
    // before a draw that uses them. If an entry is added, dynamicStateCount must change with it.
    VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_BLEND_CONSTANTS,
                            VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 4;
    dynamic.pDynamicStates = dyn;

    VkGraphicsPipelineCreateInfo pi{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    pi.stageCount = 2;
    pi.pStages = stages;
    pi.pVertexInputState = &input;
    pi.pInputAssemblyState = &assembly;
    pi.pViewportState = &viewport;
    pi.pRasterizationState = &raster;
    pi.pMultisampleState = &ms;
    // The depth and stencil settings are left out when there is no such target, even if the caller
    // switched the tests on.
    pi.pDepthStencilState = ti.has_depth_stencil_target ? &depth : nullptr;
    pi.pColorBlendState = &blend;
    pi.pDynamicState = &dynamic;
    pi.layout = p->layout;
    pi.renderPass = pass;
    VkResult r = vkCreateGraphicsPipelines(d->device, VK_NULL_HANDLE, 1, &pi, nullptr, &p->pipeline);
    if (r != VK_SUCCESS) {
        delete p;
        fail_vk("vkCreateGraphicsPipelines", r);
        return nullptr;
    }
    // Until now p was known to this call alone, so the slow compilation runs without the device
    // lock. Only the entry in the shared set needs it.
    std::lock_guard lock(d->lock);
    d->alive.insert(p);
    return p;
}

void SDL_ReleaseGPUGraphicsPipeline(SDL_GPUDevice* d, SDL_GPUGraphicsPipeline* p)
{
    if (!d || !p)
        return;
    // release_locked expects its caller to hold d->lock, the same lock that guards the insertion
    // into alive. A null device or pipeline is ignored.
    std::lock_guard lock(d->lock);
    d->release_locked(p);
}
