# Two L-shaped hexagons, each with one reflex corner, folded along a shared edge, with
# texture coordinates and a tag per face. The viewer fans each from its reflex corner.
Vertex 1 2 1 0 {uv=(0.5 0.5)}
Vertex 2 1 1 0 {uv=(0.25 0.5)}
Vertex 3 1 2 0 {uv=(0.25 1)}
Vertex 4 0 2 0 {uv=(0 1)}
Vertex 5 0 0 0 {uv=(0 0)}
Vertex 6 2 0 0 {uv=(0.5 0)}
Vertex 7 3.532089 0 1.285575 {uv=(1 0)}
Vertex 8 3.532089 2 1.285575 {uv=(1 1)}
Vertex 9 2.766044 2 0.642788 {uv=(0.75 1)}
Vertex 10 2.766044 1 0.642788 {uv=(0.75 0.5)}
Face 1 5 6 1 2 3 4 {tag=0}
Face 2 6 7 8 9 10 1 {tag=1}
